#include "platform/tcp_stream.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/interrupt.h"
#include "support/utf8.h"

namespace kestrin {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events` (or has an error or hang-up to report);
// false when the deadline passes first or Ctrl-C in the shell cuts the wait short.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        int n = poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 1 << 30)));
        if (n > 0) return true;
        if (n < 0 && (errno != EINTR || interrupt_raised())) return false;
    }
}

struct AddrInfoCleanup {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

// A connected socket for one resolved address, or -1 with `error` set.
int connect_address(const addrinfo& address, Clock::time_point deadline, std::string& error) {
    int fd = socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    int failure = 0;
    if (connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        failure = errno;
        // An interrupted non-blocking connect goes on in the background like one in
        // progress.
        if (failure == EINPROGRESS || failure == EINTR) {
            socklen_t len = sizeof failure;
            if (!wait_ready(fd, POLLOUT, deadline)) failure = ETIMEDOUT;
            else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &len) != 0) failure = errno;
        }
    }
    // Reads and writes block again from here on; each bounds its own wait.
    if (failure == 0 && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) failure = errno;
    if (failure != 0) {
        close(fd);
        error = std::strerror(failure);
        return -1;
    }
    return fd;
}

void set_receive_timeout(int fd, std::chrono::milliseconds timeout) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(timeout);
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(secs.count());
    tv.tv_usec = static_cast<suseconds_t>(std::chrono::microseconds(timeout - secs).count());
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);  // without it a read waits longer
}

}  // namespace

TcpStream::TcpStream(TcpStream&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      send_timeout_(other.send_timeout_),
      receive_timeout_(other.receive_timeout_),
      incomplete_char_(std::exchange(other.incomplete_char_, {})) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        send_timeout_ = other.send_timeout_;
        receive_timeout_ = other.receive_timeout_;
        incomplete_char_ = std::exchange(other.incomplete_char_, {});
    }
    return *this;
}

TcpStream::~TcpStream() {
    if (fd_ >= 0) close(fd_);
}

// Each write takes what fits without waiting; between writes the peer has the send
// time-out to make room, so a peer that stops reading fails the send instead of
// blocking it for ever, while a slow one that keeps reading does not.
bool TcpStream::send_all(std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n == 0) {
            return false;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait_ready(fd_, POLLOUT, Clock::now() + send_timeout_)) return false;
        } else if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

// A character the network split is put back together from the reads that bring its
// bytes, so that no read turns a whole character into replacement characters.
std::string TcpStream::receive_text(size_t max) {
    Clock::time_point deadline = Clock::now() + receive_timeout_;
    std::string bytes = std::exchange(incomplete_char_, {});
    for (;;) {
        ReadEnd end = read_some(bytes, max - bytes.size(), deadline);
        if (end == ReadEnd::timed_out) {
            incomplete_char_ = std::move(bytes);  // the peer may still send the rest
            return {};
        }
        if (end == ReadEnd::stream_ended) return utf8::sanitize(bytes);
        size_t whole = bytes.size() - utf8::incomplete_tail(bytes);
        if (whole > 0) {
            incomplete_char_.assign(bytes, whole);
            bytes.resize(whole);
            return utf8::sanitize(bytes);
        }
    }
}

TcpStream::ReadEnd TcpStream::read_some(std::string& out, size_t max, Clock::time_point deadline) {
    if (!wait_ready(fd_, POLLIN, deadline)) return ReadEnd::timed_out;
    size_t had = out.size();
    out.resize(had + max);
    ssize_t n;
    do {
        n = recv(fd_, out.data() + had, max, 0);
    } while (n < 0 && errno == EINTR && !interrupt_raised());
    out.resize(had + (n > 0 ? static_cast<size_t>(n) : 0));
    if (n > 0) return ReadEnd::data;
    // The socket's own receive time-out, or Ctrl-C in the shell, ends a wait like the deadline.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return ReadEnd::timed_out;
    return ReadEnd::stream_ended;
}

Result<TcpStream> open_tcp_stream(std::string_view host, uint16_t port, const TcpTimeouts& timeouts) {
    // A NUL byte would cut the name short, so that another host would be reached.
    if (host.find('\0') != std::string_view::npos) return fail("the host name holds a NUL byte");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int rc = getaddrinfo(std::string(host).c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) return fail(gai_strerror(rc));
    std::unique_ptr<addrinfo, AddrInfoCleanup> addresses(found);

    Clock::time_point deadline = Clock::now() + timeouts.connect;
    std::string error = "the host has no address";
    for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
        int fd = connect_address(*a, deadline, error);
        if (fd >= 0) {
            set_receive_timeout(fd, timeouts.receive);
            return TcpStream(fd, timeouts);
        }
        if (Clock::now() >= deadline || interrupt_raised()) break;
    }
    return fail(error);
}

}  // namespace kestrin
