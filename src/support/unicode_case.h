// Full Unicode case mapping, independent of any locale (ß -> SS, final sigma, İ -> i̇).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrin {

std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

// The same mappings done piece by piece, each piece at most `piece_bytes` long where
// the text allows, as texts beyond ICU's 32-bit lengths are. A piece ends after a
// blank or a digit, which no case rule looks across; only a run of `piece_bytes`
// without one is cut between two characters. Exposed for tests.
std::string to_upper_in_pieces(std::string_view text, size_t piece_bytes);
std::string to_lower_in_pieces(std::string_view text, size_t piece_bytes);

}  // namespace kestrin
