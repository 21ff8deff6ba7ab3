// TCP client connections over POSIX sockets.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.h"

namespace kestrin {

struct TcpTimeouts {
    // The whole connect, every address of the host together.
    std::chrono::milliseconds connect{30000};
    // One receive that gets nothing.
    std::chrono::milliseconds receive{5000};
    // A send during which the peer takes no byte.
    std::chrono::milliseconds send{30000};
};

// One connected stream socket (close-on-exec); closed when the object goes.
class TcpStream {
public:
    TcpStream(int fd, const TcpTimeouts& timeouts)
        : fd_(fd), send_timeout_(timeouts.send), receive_timeout_(timeouts.receive) {}
    TcpStream(TcpStream&& other) noexcept;
    TcpStream& operator=(TcpStream&& other) noexcept;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
    ~TcpStream();

    // Writes every byte; false on a write error, a write that takes nothing, or when
    // the peer takes no byte for the send time-out.
    bool send_all(std::string_view bytes);

    // The text of one read of at most `max` bytes (at least 4), every ill-formed sequence
    // replaced by U+FFFD. An incomplete character at the end of the bytes is kept for the
    // next call, where it takes its place in the `max` bytes; a read that brings nothing
    // but such a piece reads again within the same receive time-out. Empty when the
    // time-out passes (a kept piece stays kept) and at the end of the stream or after a
    // read error, where a kept piece first comes back as one U+FFFD.
    std::string receive_text(size_t max);

private:
    enum class ReadEnd { data, timed_out, stream_ended };
    // One read of at most `max` bytes appended to `out`, waiting until `deadline` at most.
    ReadEnd read_some(std::string& out, size_t max, std::chrono::steady_clock::time_point deadline);

    int fd_;
    std::chrono::milliseconds send_timeout_;
    std::chrono::milliseconds receive_timeout_;
    std::string incomplete_char_;  // the bytes of a character that later reads may finish
};

// Connects to `host` (a name, an IPv4 or an IPv6 literal) at `port`, trying the
// resolver's addresses in its order until one accepts. Fails when the name cannot be
// resolved or no address accepts within the connect time-out.
Result<TcpStream> open_tcp_stream(std::string_view host, uint16_t port, const TcpTimeouts& timeouts = {});

}  // namespace kestrin
