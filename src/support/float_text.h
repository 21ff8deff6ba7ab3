// The decimal digits of a float, shared by display text and JSON text so that both
// write a float from the same shortest digit string.
#pragma once

#include <string>

namespace kestrin {

// The shortest significant decimal digits that read back as the same 64-bit float,
// with the decimal exponent of the first digit: the value is d.ddd × 10^exponent.
struct DecimalDigits {
    char digits[24];  // at most 17 significant digits are ever needed
    int count = 0;
    int exponent = 0;
    bool negative = false;
};

// `v` must be finite. Zero gives the single digit 0 with exponent 0.
DecimalDigits shortest_digits(double v);

// Writes `d` positionally, never with an exponent: "0.001", "2.5", "1000.0"; an
// integral value gets ".0".
void append_positional(std::string& out, const DecimalDigits& d);

}  // namespace kestrin
