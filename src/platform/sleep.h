// Blocking waits of the calling thread.
#pragma once

#include <cstdint>

namespace kestrin {

// Sleeps for `ms` milliseconds, resuming after signal interruptions until the whole
// time has passed.
void sleep_millis(uint64_t ms);

}  // namespace kestrin
