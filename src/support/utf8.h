// UTF-8 helpers shared by the lexer, the interpreter and the builtins. Texts reaching
// them are valid UTF-8 (the file readers and the input paths check that first).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::utf8 {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, <= U+10FFFF).
bool is_valid(std::string_view text);

// Decodes the scalar value starting at `pos` and moves `pos` behind it. An invalid
// sequence yields U+FFFD and skips one byte, so decoding always makes progress.
char32_t decode_next(std::string_view text, size_t& pos);

// All scalar values of `text`.
std::u32string decode(std::string_view text);

// Appends the UTF-8 form of `c` to `out`.
void append(std::string& out, char32_t c);

std::string encode(std::u32string_view chars);

// Number of scalar values in `text`.
size_t char_count(std::string_view text);

// Replaces every ill-formed sequence by one U+FFFD: a lead byte with the continuation
// bytes that fit it counts as one sequence, every other stray byte as one of its own.
std::string sanitize(std::string_view bytes);

// Length (0 to 3) of the incomplete character that ends `bytes`: a proper prefix of a
// well-formed sequence, which the bytes that follow may still complete. Bytes that can
// begin no well-formed sequence (an overlong, surrogate or out-of-range start) are no
// such prefix.
size_t incomplete_tail(std::string_view bytes);

}  // namespace kestrin::utf8
