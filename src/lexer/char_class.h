// Unicode character classes used by the lexer and by debug texts (through ICU).
#pragma once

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

}  // namespace kestrin
