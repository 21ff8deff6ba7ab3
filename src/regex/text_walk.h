// Walking UTF-8 text by code point in both directions, and the zero-width tests at a
// position. An ill-formed byte reads as U+FFFD and counts as one character, the same
// way in both directions, so every walk agrees on where characters begin.
#pragma once

#include <cstddef>
#include <string_view>

#include "regex/syntax.h"
#include "regex/unicode_sets.h"
#include "support/utf8.h"

namespace kestrin::regex {

// Stands for "no character": before the start or after the end of the text.
inline constexpr char32_t kNoChar = 0xFFFFFFFF;

inline bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The character at `pos` (< text.size()); `len` receives its length in bytes.
inline char32_t char_at(std::string_view text, size_t pos, size_t& len) {
    auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
        len = 1;
        return b;
    }
    // Two-byte sequences (Latin letters with marks, Turkish among them) inline.
    if (b >= 0xC2 && b <= 0xDF && pos + 1 < text.size()) {
        auto b1 = static_cast<unsigned char>(text[pos + 1]);
        if (is_continuation(b1)) {
            len = 2;
            return (char32_t{b} & 0x1F) << 6 | (b1 & 0x3F);
        }
    }
    size_t next = pos;
    char32_t c = utf8::decode_next(text, next);
    len = next - pos;
    return c;
}

// The character that ends at `pos` (> 0); `len` receives its length in bytes.
inline char32_t char_before(std::string_view text, size_t pos, size_t& len) {
    auto b = static_cast<unsigned char>(text[pos - 1]);
    if (b < 0x80) {
        len = 1;
        return b;
    }
    if (is_continuation(b) && pos >= 2) {
        auto b0 = static_cast<unsigned char>(text[pos - 2]);
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
            return (char32_t{b0} & 0x1F) << 6 | (b & 0x3F);
        }
    }
    size_t lead = pos - 1;
    while (lead > 0 && pos - lead < 4 && is_continuation(static_cast<unsigned char>(text[lead]))) --lead;
    size_t next = lead;
    char32_t c = utf8::decode_next(text, next);
    if (next == pos) {
        len = pos - lead;
        return c;
    }
    len = 1;  // a stray byte
    return 0xFFFD;
}

inline char32_t char_at_or_none(std::string_view text, size_t pos) {
    size_t len;
    return pos < text.size() ? char_at(text, pos, len) : kNoChar;
}

inline char32_t char_before_or_none(std::string_view text, size_t pos) {
    size_t len;
    return pos > 0 ? char_before(text, pos, len) : kNoChar;
}

// The position one character after `pos` (< text.size()).
inline size_t next_position(std::string_view text, size_t pos) {
    size_t len;
    char_at(text, pos, len);
    return pos + len;
}

inline bool word_at(char32_t c) { return c != kNoChar && is_word_char(c); }

// Whether assertion `a` holds between the characters `before` and `after` (either may
// be kNoChar).
inline bool assertion_holds(Assertion a, char32_t before, char32_t after) {
    switch (a) {
        case Assertion::BeginText: return before == kNoChar;
        case Assertion::EndText: return after == kNoChar;
        case Assertion::BeginLine: return before == kNoChar || before == '\n';
        case Assertion::EndLine: return after == kNoChar || after == '\n';
        case Assertion::WordBoundary: return word_at(before) != word_at(after);
        case Assertion::NotWordBoundary: return word_at(before) == word_at(after);
    }
    return false;
}

}  // namespace kestrin::regex
