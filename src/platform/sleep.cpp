#include "platform/sleep.h"

#include <time.h>

#include <cerrno>

namespace kestrin {

void sleep_millis(uint64_t ms) {
    // Seconds and nanoseconds directly: a std::chrono duration of that many
    // milliseconds could overflow its signed count.
    timespec left{};
    left.tv_sec = static_cast<time_t>(ms / 1000);
    left.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

}  // namespace kestrin
