#include "platform/tone.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/sleep.h"

namespace kestrin {

void play_tone(uint32_t /*hertz*/, uint32_t millis) {
    // O_NOCTTY: opening the terminal must never make it our controlling terminal.
    int fd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        [[maybe_unused]] ssize_t written = ::write(fd, "\a", 1);
        ::close(fd);
    }
    sleep_millis(millis);
}

}  // namespace kestrin
