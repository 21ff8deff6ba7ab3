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
    TcpStream(int fd, std::chrono::milliseconds send_timeout) : fd_(fd), send_timeout_(send_timeout) {}
    TcpStream(TcpStream&& other) noexcept;
    TcpStream& operator=(TcpStream&& other) noexcept;
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;
    ~TcpStream();

    // Writes every byte; false on a write error, a write that takes nothing, or when
    // the peer takes no byte for the send time-out.
    bool send_all(std::string_view bytes);

    // The bytes of one read of at most `max` bytes: empty after a read error, the
    // receive time-out, or the end of the stream.
    std::string receive_some(size_t max);

private:
    int fd_;
    std::chrono::milliseconds send_timeout_;
};

// Connects to `host` (a name, an IPv4 or an IPv6 literal) at `port`, trying the
// resolver's addresses in its order until one accepts. Fails when the name cannot be
// resolved or no address accepts within the connect time-out.
Result<TcpStream> open_tcp_stream(std::string_view host, uint16_t port, const TcpTimeouts& timeouts = {});

}  // namespace kestrin
