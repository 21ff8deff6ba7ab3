/*
 * Classifies code points, answering ASCII by direct comparisons and everything above through ICU
 * properties and general categories, and trims White_Space from both ends of UTF-8 text with the
 * same test.
 */
#include "support/char_class.h"

#include <unicode/uchar.h>

#include "support/utf8.h"

namespace kestrin {

bool is_white_space(char32_t c) {
    // ASCII White_Space is the space plus tab through carriage return (0x09 to 0x0D).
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
    // Values past U+10FFFF are no code point, so they are refused before ICU is asked.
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

namespace {

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t next = begin;
        if (!is_white_space(utf8::decode_next(text, next))) break;
        begin = next;
    }
    size_t end = text.size();
    while (end > begin) {
        // Step back from the last byte over continuation bytes to the start of the final
        // character, never going before `begin`.
        size_t start = end - 1;
        while (start > begin && is_continuation_byte(text[start])) --start;
        size_t pos = start;
        if (!is_white_space(utf8::decode_next(text, pos))) break;
        end = start;
    }
    // Text that is all White_Space leaves end equal to begin, giving an empty view.
    return text.substr(begin, end - begin);
}

}  // namespace kestrin
