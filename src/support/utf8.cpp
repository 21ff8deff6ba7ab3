#include "support/utf8.h"

namespace kestrin::utf8 {
namespace {

// Length of the well-formed sequence at `pos`, or 0 when it is invalid.
size_t sequence_length(std::string_view s, size_t pos) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) return 1;
    size_t left = s.size() - pos;
    auto cont = [&](size_t i) { return (byte(pos + i) & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF) return left >= 2 && cont(1) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (left < 3 || !cont(1) || !cont(2)) return 0;
        unsigned char b1 = byte(pos + 1);
        if (b0 == 0xE0 && b1 < 0xA0) return 0;  // overlong
        if (b0 == 0xED && b1 > 0x9F) return 0;  // surrogate
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (left < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
        unsigned char b1 = byte(pos + 1);
        if (b0 == 0xF0 && b1 < 0x90) return 0;  // overlong
        if (b0 == 0xF4 && b1 > 0x8F) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

// Length of the ill-formed sequence at `pos`, which `sequence_length` refused: its
// lead byte and the continuation bytes that still fit that lead (the "maximal
// subpart"), at least one byte. E2 82 41 holds one ill-formed sequence, E2 82.
size_t ill_formed_length(std::string_view s, size_t pos) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    unsigned char b0 = byte(0);
    size_t needed = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) needed = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) needed = 3;
    else if (b0 >= 0xF0 && b0 <= 0xF4) needed = 4;
    else return 1;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
    size_t left = s.size() - pos;
    if (left < 2 || byte(1) < low || byte(1) > high) return 1;
    size_t n = 2;
    while (n < needed && n < left && (byte(n) & 0xC0) == 0x80) ++n;
    return n;
}

}  // namespace

bool is_valid(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t n = sequence_length(text, pos);
        if (n == 0) return false;
        pos += n;
    }
    return true;
}

char32_t decode_next(std::string_view s, size_t& pos) {
    size_t n = sequence_length(s, pos);
    auto byte = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(s[pos + i])); };
    char32_t c;
    switch (n) {
        case 1: c = byte(0); break;
        case 2: c = ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F); break;
        case 3: c = ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F); break;
        case 4:
            c = ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
                (byte(3) & 0x3F);
            break;
        default: pos += 1; return 0xFFFD;
    }
    pos += n;
    return c;
}

std::u32string decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) out.push_back(decode_next(text, pos));
    return out;
}

void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string encode(std::u32string_view chars) {
    std::string out;
    out.reserve(chars.size());
    for (char32_t c : chars) append(out, c);
    return out;
}

size_t char_count(std::string_view text) {
    size_t n = 0;
    for (unsigned char b : text)
        if ((b & 0xC0) != 0x80) ++n;
    return n;
}

std::string sanitize(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t pos = 0;
    while (pos < bytes.size()) {
        size_t n = sequence_length(bytes, pos);
        if (n > 0) {
            out.append(bytes, pos, n);
        } else {
            n = ill_formed_length(bytes, pos);
            out += "\xEF\xBF\xBD";  // U+FFFD
        }
        pos += n;
    }
    return out;
}

}  // namespace kestrin::utf8
