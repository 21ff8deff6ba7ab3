#include "platform/sleep.h"

#include <time.h>

#include <cerrno>

#include "platform/interrupt.h"

namespace kestrin {

void sleep_millis(uint64_t ms) {
    // Seconds and nanoseconds directly: a std::chrono duration of that many
    // milliseconds could overflow its signed count.
    timespec left{};
    left.tv_sec = static_cast<time_t>(ms / 1000);
    left.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // Ctrl-C in the shell cuts the wait short; any other signal does not.
    while (nanosleep(&left, &left) != 0 && errno == EINTR && !interrupt_raised()) {
    }
}

}  // namespace kestrin
