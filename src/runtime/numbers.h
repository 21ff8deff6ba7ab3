// The integer rules shared by the operators and the builtins: conversions from floats
// with saturation, and two's-complement wrapping.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

namespace kestrin {

// `d` converted into the range of T with saturation (NaN gives 0), truncating.
template <class T>
T saturate(double d) {
    if (std::isnan(d)) return 0;
    if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(d);
}

// The integer of a float: truncation toward zero, saturating; NaN gives 0.
inline int64_t int_of_float(double d) { return saturate<int64_t>(d); }

inline int64_t wrapping_add(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

inline int64_t wrapping_neg(int64_t a) { return static_cast<int64_t>(0 - static_cast<uint64_t>(a)); }

}  // namespace kestrin
