// The HTTP server's limits and deadlines, with short values so the tests stay fast.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/http_server.h"

namespace kestrin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

HttpLimits short_limits() {
    HttpLimits l;
    l.max_body_bytes = 1000;
    l.max_header_bytes = 1000;
    l.head_time = 300ms;
    l.body_silence = 300ms;
    l.keep_alive_idle = 300ms;
    return l;
}

// A server whose requests a background thread answers with "ok".
class Answering {
public:
    explicit Answering(HttpLimits limits) : server_(std::move(HttpServer::listen(0, limits).value())) {
        thread_ = std::thread([this] {
            while (std::unique_ptr<HttpRequest> r = server_->next_request()) {
                if (r->target() == "/drop") continue;  // dropped unanswered
                r->respond(200, "text/plain", "ok");
            }
        });
    }
    ~Answering() {
        server_->stop();
        thread_.join();
    }
    uint16_t port() const { return server_->port(); }

private:
    std::unique_ptr<HttpServer> server_;
    std::thread thread_;
};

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

private:
    int fd_;
    bool closed_ = false;
};

std::string status_line(const std::string& response) { return response.substr(0, response.find("\r\n")); }

TEST(HttpServer, SilentClientsAreClosedAtTheirDeadlines) {
    Answering server(short_limits());
    struct Case {
        const char* name;
        std::string sent;
        const char* status;  // of the one response expected before the close, or ""
    } cases[] = {
        {"nothing sent", "", ""},
        {"half a head", "GET / HTTP/1.1\r\nHo", ""},
        {"half a body", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 10\r\n\r\nabc", ""},
        {"idle after a response", "GET / HTTP/1.1\r\nHost: t\r\n\r\n", "HTTP/1.1 200 OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(server.port());
        auto start = Clock::now();
        if (!c.sent.empty()) client.send_text(c.sent);
        std::string got = client.until_closed();
        EXPECT_TRUE(client.closed());
        EXPECT_GE(Clock::now() - start, 250ms);
        EXPECT_EQ(status_line(got), c.status);
    }
}

// The body deadline counts silence, not the whole body.
TEST(HttpServer, SlowButSteadyBodyIsRead) {
    Answering server(short_limits());
    Client client(server.port());
    client.send_text("POST / HTTP/1.1\r\nHost: t\r\nConnection: close\r\nContent-Length: 6\r\n\r\n");
    for (char c : std::string("abcdef")) {
        std::this_thread::sleep_for(100ms);
        client.send_text(std::string(1, c));
    }
    EXPECT_EQ(status_line(client.until_closed(600ms)), "HTTP/1.1 200 OK");
}

TEST(HttpServer, LimitsAndUnansweredRequests) {
    Answering server(short_limits());
    struct Case {
        const char* name;
        std::string sent;
        const char* status;
        const char* body = "";
    } cases[] = {
        {"body at the limit",
         "POST / HTTP/1.1\r\nHost: t\r\nConnection: close\r\nContent-Length: 1000\r\n\r\n" + std::string(1000, 'b'),
         "HTTP/1.1 200 OK", "ok"},
        {"body over the limit", "POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 1001\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large"},
        {"chunked body over the limit",
         "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + std::string(1000, 'b') +
             "\r\n1\r\nb\r\n0\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large"},
        {"head over the limit", "GET / HTTP/1.1\r\nHost: t\r\nX: " + std::string(1000, 'h') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"dropped unanswered", "GET /drop HTTP/1.1\r\nHost: t\r\nConnection: close\r\n\r\n",
         "HTTP/1.1 500 Internal Server Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(server.port());
        client.send_text(c.sent);
        std::string got = client.until_closed();
        EXPECT_TRUE(client.closed());
        EXPECT_EQ(status_line(got), c.status);
        EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), c.body);
    }
}

TEST(HttpServer, SecondServerOnTheSamePortFailsAndEveryDescriptorIsCloseOnExec) {
    Answering server(short_limits());
    Result<std::unique_ptr<HttpServer>> second = HttpServer::listen(server.port());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), "Address already in use");

    Client client(server.port());
    client.send_text("GET / HTTP/1.1\r\nHost: t\r\n\r\n");
    client.until_closed(100ms);  // the connection is accepted and open now
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        if (fd <= 2) continue;
        int flags = fcntl(fd, F_GETFD);
        if (flags < 0) continue;  // the directory listing's own descriptor, closed by now
        std::string target = std::filesystem::read_symlink(entry.path()).string();
        if (target.starts_with("socket:") || target.starts_with("anon_inode:")) {
            EXPECT_TRUE(flags & FD_CLOEXEC) << fd << " " << target;
        }
    }
}

}  // namespace
}  // namespace kestrin
