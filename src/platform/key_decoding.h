// Key strokes in the bytes a terminal sends in raw mode: characters in UTF-8, control
// keys, and the escape sequences of the cursor and other keys.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrin {

// The key stroke at the front of `bytes` (not empty) as a key name: "enter", "left",
// "right", "up", "down", "esc", "space", a character, or "" for any other key and for
// bytes that make no key. `used` receives the number of bytes the stroke takes.
std::string decode_key(std::string_view bytes, size_t& used);

// Whether `bytes` (not empty) begin with a character or an escape sequence whose
// remaining bytes have not come yet: a lone ESC, ESC '[' or ESC 'O' and their
// parameters without a final byte, a UTF-8 lead byte short of its continuation bytes
// (also after an ESC, a character typed with Alt).
bool key_is_cut_off(std::string_view bytes);

}  // namespace kestrin
