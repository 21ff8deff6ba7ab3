/*
 * Writes standard output and error straight to their descriptors and reads standard input through
 * one shared 64 KiB buffer. Its bytes from `start` to `end` have been read but not yet taken. Line
 * reads, `stdin_pending`, `take_stdin` and `read_stdin_ready` all work on that buffer, so bytes
 * one reader leaves are seen by the next.
 */
#include "platform/console_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/interrupt.h"

namespace kestrin {
namespace {

// Loops because `write` may take only part of the text, and retries when a signal interrupts it;
// any other error ends with false and errno as the call set it.
bool write_all(int fd, std::string_view text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

struct StdinBuffer {
    char data[65536];
    size_t start = 0;
    size_t end = 0;
};

StdinBuffer& stdin_buffer() {
    static StdinBuffer* b = new StdinBuffer();
    return *b;
}

}  // namespace

bool write_stdout_or_fail(std::string_view text) { return write_all(STDOUT_FILENO, text); }

bool write_stdout(std::string_view text) {
    if (write_stdout_or_fail(text)) return true;
    // Whoever read our output has gone (`kestrin prog.ks | head -1`): the run ends
    // quietly, as a pipeline expects, instead of going on writing into nothing.
    if (errno == EPIPE) std::exit(1);
    return false;
}
bool write_stderr(std::string_view text) { return write_all(STDERR_FILENO, text); }

LineStatus read_stdin_line(std::string& line) {
    StdinBuffer& b = stdin_buffer();
    line.clear();
    for (;;) {
        if (b.start < b.end) {
            const char* from = b.data + b.start;
            const void* nl = std::memchr(from, '\n', b.end - b.start);
            // Takes through the line feed when there is one, else all pending bytes, which stay in
            // `line` while more is read: with "ab\ncd" pending, one call returns "ab\n" and the
            // next appends "cd" and reads on.
            size_t take = nl ? static_cast<const char*>(nl) - from + 1 : b.end - b.start;
            line.append(from, take);
            b.start += take;
            if (nl) return LineStatus::Ok;
        }
        // Every pending byte has been taken by now, so the read can refill the buffer from its
        // front.
        ssize_t n = ::read(STDIN_FILENO, b.data, sizeof b.data);
        if (n < 0) {
            if (errno != EINTR) return LineStatus::Error;
            if (interrupt_raised()) {
                line.clear();
                return LineStatus::Interrupted;
            }
            continue;
        }
        b.start = 0;
        b.end = static_cast<size_t>(n);
        // At end of input a partial last line still returns Ok, and End comes only on the call
        // after it.
        if (n == 0) return line.empty() ? LineStatus::End : LineStatus::Ok;
    }
}

std::string_view stdin_pending() {
    const StdinBuffer& b = stdin_buffer();
    return {b.data + b.start, b.end - b.start};
}

void take_stdin(size_t count) {
    StdinBuffer& b = stdin_buffer();
    b.start += count < b.end - b.start ? count : b.end - b.start;
}

bool read_stdin_ready(int wait_millis) {
    StdinBuffer& b = stdin_buffer();
    if (b.start > 0) {  // move the pending bytes to the front to make room behind them
        std::memmove(b.data, b.data + b.start, b.end - b.start);
        b.end -= b.start;
        b.start = 0;
    }
    if (b.end == sizeof b.data) return false;
    pollfd waiting{STDIN_FILENO, POLLIN, 0};
    int ready;
    do ready = ::poll(&waiting, 1, wait_millis);
    while (ready < 0 && errno == EINTR);
    // POLLHUP counts as ready so that closed input is read, and the read's 0 then reports that
    // nothing came.
    if (ready <= 0 || (waiting.revents & (POLLIN | POLLHUP)) == 0) return false;
    ssize_t n;
    do n = ::read(STDIN_FILENO, b.data + b.end, sizeof b.data - b.end);
    while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    b.end += static_cast<size_t>(n);
    return true;
}

}  // namespace kestrin
