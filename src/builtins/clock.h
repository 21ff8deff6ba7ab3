// The process-wide instant that `ticks` counts from. The first caller fixes it (the
// first `ticks` or `game_init`, whichever comes first); it never changes afterwards,
// also across the runs of the interactive shell.
#pragma once

#include <chrono>
#include <cstdint>

namespace kestrin {

std::chrono::steady_clock::time_point start_instant();

// Whole milliseconds of `d`, truncated toward zero.
template <class Rep, class Period>
int64_t whole_millis(std::chrono::duration<Rep, Period> d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

}  // namespace kestrin
