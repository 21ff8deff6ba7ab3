// Shared readings of builtin arguments.
#pragma once

#include <cstdint>
#include <optional>

#include "builtins/builtins.h"
#include "runtime/numbers.h"

namespace kestrin {

// Argument `i` as a number: an Int through a 64-bit float, a Float unchanged; absent
// for any other kind or a missing argument.
inline std::optional<double> num_arg(Args args, size_t i) {
    if (i >= args.size() || !args[i].is_number()) return std::nullopt;
    return args[i].number();
}

inline const Value* arg(Args args, size_t i) { return i < args.size() ? &args[i] : nullptr; }

}  // namespace kestrin
