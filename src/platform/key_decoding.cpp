#include "platform/key_decoding.h"

#include "support/utf8.h"

namespace kestrin {
namespace {

// Bytes inside an escape sequence before its final byte (parameters and intermediates).
bool is_sequence_middle(unsigned char c) { return c >= 0x20 && c <= 0x3F; }
bool is_sequence_final(unsigned char c) { return c >= 0x40 && c <= 0x7E; }
bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// ESC '[' or ESC 'O': the start of a sequence rather than Alt with '[' or 'O'.
bool starts_sequence(std::string_view b) { return b.size() >= 2 && b[0] == 0x1B && (b[1] == '[' || b[1] == 'O'); }

// The number of bytes of the UTF-8 character that `lead` begins; 1 for a byte that
// begins none.
size_t character_length(unsigned char lead) {
    return lead >= 0xF5 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
}

// Where the parameters of the sequence at the front of `b` end: at its final byte, at
// a byte that breaks it off, or at the end of `b`.
size_t sequence_middle_end(std::string_view b) {
    size_t i = 2;
    while (i < b.size() && is_sequence_middle(static_cast<unsigned char>(b[i]))) ++i;
    return i;
}

// A sequence ESC '[' ... or ESC 'O' ... of at least three bytes: the arrows (whatever
// modifier parameters they carry), every other sequence is a key without a name.
std::string decode_sequence(std::string_view b, size_t& used) {
    size_t i = sequence_middle_end(b);
    // Cut off before its final byte, or broken off by another byte: drop what there is.
    if (i == b.size() || !is_sequence_final(static_cast<unsigned char>(b[i]))) {
        used = i;
        return "";
    }
    used = i + 1;
    switch (b[i]) {
        case 'A': return "up";
        case 'B': return "down";
        case 'C': return "right";
        case 'D': return "left";
        default: return "";
    }
}

// One whole UTF-8 character at the front of `b`; "" for a malformed one, which takes its
// lead byte and the continuation bytes that follow it.
std::string decode_character(std::string_view b, size_t& used) {
    size_t length = character_length(static_cast<unsigned char>(b[0]));
    if (b.size() >= length && utf8::is_valid(b.substr(0, length))) {
        used = length;
        return std::string(b.substr(0, length));
    }
    used = 1;
    while (used < length && used < b.size() && is_continuation(static_cast<unsigned char>(b[used]))) ++used;
    return "";
}

std::string decode_escape(std::string_view b, size_t& used) {
    if (b.size() >= 3 && starts_sequence(b)) return decode_sequence(b, used);
    // ESC before a character is that character typed with Alt.
    if (b.size() >= 2 && static_cast<unsigned char>(b[1]) >= 0x20 && b[1] != 0x7F) {
        size_t inner = 0;
        std::string key = decode_key(b.substr(1), inner);
        if (!key.empty()) {
            used = 1 + inner;
            return key;
        }
    }
    used = 1;
    return "esc";
}

bool character_is_cut_off(std::string_view b) {
    size_t length = character_length(static_cast<unsigned char>(b[0]));
    if (b.size() >= length) return false;
    for (size_t i = 1; i < b.size(); ++i)
        if (!is_continuation(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

}  // namespace

std::string decode_key(std::string_view b, size_t& used) {
    auto c = static_cast<unsigned char>(b[0]);
    used = 1;
    if (c == 0x1B) return decode_escape(b, used);
    if (c == '\r' || c == '\n') return "enter";
    if (c == '\t' || c == 0x08 || c == 0x7F) return "";   // Tab and the two Backspaces
    if (c >= 0x01 && c <= 0x1A) return std::string(1, static_cast<char>('a' + c - 1));  // Ctrl+letter
    if (c < 0x20) return "";
    if (c == ' ') return "space";
    if (c < 0x80) return std::string(1, static_cast<char>(c));
    return decode_character(b, used);
}

bool key_is_cut_off(std::string_view b) {
    if (b[0] != 0x1B) return character_is_cut_off(b);
    if (b.size() == 1) return true;
    if (starts_sequence(b)) return sequence_middle_end(b) == b.size();
    return static_cast<unsigned char>(b[1]) >= 0x80 && character_is_cut_off(b.substr(1));
}

}  // namespace kestrin
