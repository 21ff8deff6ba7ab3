// A TCP server on a loopback address for tests of the network builtins: it listens at
// a port the system picks (or a given one) and runs a handler on its own thread for
// each connection it accepts. When the server goes it shuts every socket down, which
// wakes handlers that wait on their peer, and joins the threads. Handlers never close
// their socket (the server does, after the join); `shutdown` ends a stream early.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kestrin::testing {

// Writes all of `bytes`; false when the peer has gone.
inline bool send_bytes(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Reads until the peer ends its side of the stream (or the server shuts down) and
// returns everything read.
inline std::string read_to_end(int fd) {
    std::string all;
    char buf[65536];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) all.append(buf, static_cast<size_t>(n));
    return all;
}

// Waits, without reading, until the peer closes or the server shuts down.
inline void wait_for_hang_up(int fd) {
    pollfd p{fd, POLLRDHUP, 0};
    while (poll(&p, 1, -1) < 0 && errno == EINTR) {
    }
}

// A socket listening on 127.0.0.1 at `port` (0: one the system picks, stored back into
// `port`) with room for `backlog` unaccepted connections; -1 when that fails.
inline int listen_on_loopback(uint16_t& port, int backlog) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return -1;
    }
    port = ntohs(a.sin_port);
    return fd;
}

// A loopback port at which nothing listens (taken from the system, then released).
inline uint16_t closed_port() {
    uint16_t port = 0;
    close(listen_on_loopback(port, 1));
    return port;
}

class LoopbackServer {
public:
    using Handler = std::function<void(int fd)>;

    explicit LoopbackServer(Handler handler, uint16_t port = 0) : handler_(std::move(handler)) {
        std::signal(SIGPIPE, SIG_IGN);  // a peer that leaves mid-write is no crash
        port_ = port;
        listen_fd_ = listen_on_loopback(port_, 64);
        if (listen_fd_ < 0) return;
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~LoopbackServer() {
        if (listen_fd_ < 0) return;
        stopping_ = true;
        shutdown(listen_fd_, SHUT_RDWR);  // wakes the blocked accept
        acceptor_.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int fd : open_fds_) shutdown(fd, SHUT_RDWR);
            workers.swap(workers_);
        }
        for (std::thread& w : workers) w.join();
        for (int fd : open_fds_) close(fd);
        close(listen_fd_);
    }

    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool listening() const { return listen_fd_ >= 0; }
    uint16_t port() const { return port_; }
    // How many connections were accepted so far.
    int connections() const { return accepted_; }

private:
    void accept_loop() {
        for (;;) {
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (stopping_ || (errno != EINTR && errno != ECONNABORTED)) return;
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            open_fds_.push_back(fd);
            ++accepted_;
            workers_.emplace_back([this, fd] { handler_(fd); });
        }
    }

    Handler handler_;
    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::mutex mutex_;
    std::vector<int> open_fds_;
    std::vector<std::thread> workers_;
    std::thread acceptor_;
};

}  // namespace kestrin::testing
