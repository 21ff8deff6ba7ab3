// Shared readings of builtin arguments.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "builtins/builtins.h"

namespace kestrin {

// Argument `i` as a number: an Int through a 64-bit float, a Float unchanged; absent
// for any other kind or a missing argument.
inline std::optional<double> num_arg(Args args, size_t i) {
    if (i >= args.size() || !args[i].is_number()) return std::nullopt;
    return args[i].number();
}

// `d` converted into the range of T with saturation (NaN gives 0), truncating.
template <class T>
T saturate(double d) {
    if (std::isnan(d)) return 0;
    if (d <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
    if (d >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
    return static_cast<T>(d);
}

inline const Value* arg(Args args, size_t i) { return i < args.size() ? &args[i] : nullptr; }

}  // namespace kestrin
