// Text operations shared by the string builtins and the `string` module. Texts are
// valid UTF-8; a character is one Unicode scalar value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace kestrin {

// The first occurrence of `needle` in `text` at or after `from`, or npos. Linear in
// the length of `text`, however the two texts look.
size_t find_text(std::string_view text, std::string_view needle, size_t from = 0);

// The pieces of `text` between the non-overlapping occurrences of the non-empty
// `separator`, empty pieces included.
std::vector<Value> split_text(std::string_view text, std::string_view separator);

// The characters of `text` in reverse order.
std::string reverse_chars(std::string_view text);

// `text` with every non-overlapping occurrence of `from` replaced by `to`; an empty
// `from` matches before every character and at the end.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace kestrin
