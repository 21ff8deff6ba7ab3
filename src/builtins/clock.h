// The process-wide instant that `ticks` counts from. The first caller fixes it (the
// first `ticks` or `game_init`, whichever comes first); it never changes afterwards,
// also across the runs of the interactive shell.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>

namespace kestrin {

std::chrono::steady_clock::time_point start_instant();

// A wall-clock reading (seconds and nanoseconds since the Unix epoch, as
// clock_gettime gives them) as whole milliseconds and as whole seconds, without a
// count of nanoseconds that could overflow far from today. A reading before the epoch
// gives 0; milliseconds beyond the 64-bit range saturate.
int64_t epoch_millis(const timespec& t);
int64_t epoch_seconds(const timespec& t);

// Whole milliseconds of `d`, truncated toward zero.
template <class Rep, class Period>
int64_t whole_millis(std::chrono::duration<Rep, Period> d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace kestrin
