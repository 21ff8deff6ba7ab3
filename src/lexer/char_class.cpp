/*
 * Classifies code points for the lexer and debug texts: each test answers ASCII by direct
 * comparison and hands every other code point to ICU properties or general categories.
 */
#include "lexer/char_class.h"

#include <unicode/uchar.h>

namespace kestrin {

bool is_white_space(char32_t c) {
    // ASCII white space is the space and the controls 0x09 to 0x0D: tab, line feed, vertical tab,
    // form feed and carriage return.
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool is_alphabetic(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER: return true;
        default: return false;
    }
}

bool is_word_continue(char32_t c) { return c == '_' || is_alphabetic(c) || is_numeric(c); }

bool is_debug_printable(char32_t c) {
    if (c < 0x80) return c >= 0x20 && c < 0x7F;
    // Values above U+10FFFF are not code points, so they are refused before ICU is asked.
    if (c > 0x10FFFF) return false;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR: return false;
        default: return true;
    }
}

}  // namespace kestrin
