/*
 * Turns wall-clock readings into whole milliseconds or seconds, with pre-epoch readings clamped to
 * 0. Also holds the one steady-clock instant that every start_instant call returns.
 */
#include "builtins/clock.h"

#include <limits>

namespace kestrin {

int64_t epoch_millis(const timespec& t) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    if (t.tv_sec < 0) return 0;
    // Seconds above kMax / 1000 saturate to kMax instead of being multiplied by 1000.
    if (t.tv_sec > kMax / 1000) return kMax;
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int64_t epoch_seconds(const timespec& t) { return t.tv_sec < 0 ? 0 : static_cast<int64_t>(t.tv_sec); }

std::chrono::steady_clock::time_point start_instant() {
    // A function-local static is initialised exactly once, thread-safely.
    static const std::chrono::steady_clock::time_point instant = std::chrono::steady_clock::now();
    return instant;
}

}  // namespace kestrin
