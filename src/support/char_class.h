// Unicode character classes (through ICU), shared by the lexer, the debug texts of
// tokens and the text builtins.
#pragma once

#include <string_view>

namespace kestrin {

// The Unicode White_Space property.
bool is_white_space(char32_t c);
// The Unicode Alphabetic property (ASCII letters included).
bool is_alphabetic(char32_t c);
// General categories Nd, Nl and No (ASCII digits included).
bool is_numeric(char32_t c);
// What may continue a word after its first character: '_', alphabetic or numeric.
bool is_word_continue(char32_t c);
// Printable in debug texts: everything except the general categories Cc, Cf, Cs, Co,
// Cn, Zl, Zp and Zs (the plain space U+0020 stays printable).
bool is_debug_printable(char32_t c);

// The value of an ASCII hexadecimal digit, or -1 for any other character.
inline int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a') + 10;
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A') + 10;
    return -1;
}

// `text` (valid UTF-8) without its leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

}  // namespace kestrin
