// Reading numbers from text, shared by `int`, `float` and the `json` module.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kestrin {

// A decimal integer: one optional "+" or "-", then ASCII digits only, nothing else,
// within the signed 64-bit range.
std::optional<int64_t> parse_int_text(std::string_view text);

// A decimal float: an optional sign, then digits with an optional fraction («5.» and
// «.5» too) and an optional exponent, or one of the words inf, infinity, nan in any
// case; no blanks. Too large a literal gives an infinity.
std::optional<double> parse_float_text(std::string_view text);

}  // namespace kestrin
