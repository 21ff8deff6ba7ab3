#include "builtins/clock.h"

namespace kestrin {

std::chrono::steady_clock::time_point start_instant() {
    // A function-local static is initialised exactly once, thread-safely.
    static const std::chrono::steady_clock::time_point instant = std::chrono::steady_clock::now();
    return instant;
}

}  // namespace kestrin
