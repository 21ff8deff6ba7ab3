#include "support/utf8.h"

namespace kestrin::utf8 {
namespace {

// How the bytes at `pos` begin a sequence: the length of a sequence with this lead
// byte, and how many of the bytes there fit it, the lead byte included (0 for a byte
// that starts no sequence). They are equal for a well-formed sequence; otherwise the
// fitting bytes are the ill-formed sequence (E2 82 41 begins with one, E2 82).
struct SequenceStart {
    size_t needed;
    size_t fitting;
};

SequenceStart sequence_start(std::string_view s, size_t pos) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    unsigned char b0 = byte(0);
    if (b0 < 0x80) return {1, 1};
    size_t needed;
    if (b0 >= 0xC2 && b0 <= 0xDF) needed = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) needed = 3;
    else if (b0 >= 0xF0 && b0 <= 0xF4) needed = 4;
    else return {1, 0};
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b0 == 0xE0) low = 0xA0;   // below: overlong
    if (b0 == 0xED) high = 0x9F;  // above: surrogates
    if (b0 == 0xF0) low = 0x90;   // below: overlong
    if (b0 == 0xF4) high = 0x8F;  // above: beyond U+10FFFF
    size_t left = s.size() - pos;
    if (left < 2 || byte(1) < low || byte(1) > high) return {needed, 1};
    size_t n = 2;
    while (n < needed && n < left && (byte(n) & 0xC0) == 0x80) ++n;
    return {needed, n};
}

// Length of the well-formed sequence at `pos`, or 0 when it is invalid.
size_t sequence_length(std::string_view s, size_t pos) {
    SequenceStart start = sequence_start(s, pos);
    return start.fitting == start.needed ? start.needed : 0;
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
        SequenceStart start = sequence_start(bytes, pos);
        if (start.fitting == start.needed) {
            out.append(bytes, pos, start.needed);
            pos += start.needed;
        } else {
            out += "\xEF\xBF\xBD";  // U+FFFD for the whole ill-formed sequence
            pos += start.fitting > 0 ? start.fitting : 1;
        }
    }
    return out;
}

size_t incomplete_tail(std::string_view bytes) {
    for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
        size_t pos = bytes.size() - back;
        if ((static_cast<unsigned char>(bytes[pos]) & 0xC0) == 0x80) continue;  // look for the lead byte
        SequenceStart start = sequence_start(bytes, pos);
        return start.fitting == back && start.needed > back ? back : 0;
    }
    return 0;
}

}  // namespace kestrin::utf8
