// A client of the HTTP server for its tests: a loopback connection that sends raw
// bytes and reads what comes back, and limits short enough to keep the tests fast.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "platform/http_server.h"

namespace kestrin::http_testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline HttpLimits short_limits() {
    HttpLimits l;
    l.max_body_bytes = 1000;
    l.max_header_bytes = 1000;
    l.head_time = 300ms;
    l.body_silence = 300ms;
    l.keep_alive_idle = 300ms;
    return l;
}

class Client {
public:
    explicit Client(uint16_t port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    ~Client() { close(fd_); }

    void send_text(std::string_view s) { ASSERT_EQ(send(fd_, s.data(), s.size(), MSG_NOSIGNAL), ssize_t(s.size())); }

    // Everything received until the server closes, or until `limit` passes.
    std::string until_closed(std::chrono::milliseconds limit = 3000ms) {
        std::string got;
        auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
            if (poll(&p, 1, std::max(left, 1)) <= 0) break;
            char buf[4096];
            ssize_t n = recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            got.append(buf, size_t(n));
        }
        return got;
    }
    bool closed() const { return closed_; }
    int fd() const { return fd_; }

private:
    int fd_;
    bool closed_ = false;
};

inline std::string status_line(const std::string& response) { return response.substr(0, response.find("\r\n")); }

// The server's end of `client`'s connection, once the server has accepted it; -1 when
// it has not within 10 s.
inline int server_end_of(const Client& client) {
    sockaddr_in mine{}, theirs{};
    socklen_t n = sizeof mine;
    getsockname(client.fd(), reinterpret_cast<sockaddr*>(&mine), &n);
    n = sizeof theirs;
    getpeername(client.fd(), reinterpret_cast<sockaddr*>(&theirs), &n);
    for (auto end = Clock::now() + 10s; Clock::now() < end; std::this_thread::sleep_for(10ms)) {
        for (int fd = 3; fd < 4096; ++fd) {
            sockaddr_in local{}, peer{};
            n = sizeof local;
            if (fd == client.fd() || getsockname(fd, reinterpret_cast<sockaddr*>(&local), &n) != 0) continue;
            n = sizeof peer;
            if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &n) != 0) continue;
            if (local.sin_port == theirs.sin_port && peer.sin_port == mine.sin_port) return fd;
        }
    }
    return -1;
}

}  // namespace kestrin::http_testing
