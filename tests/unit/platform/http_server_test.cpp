// The HTTP server's limits and deadlines, with short values so the tests stay fast.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/http_server.h"

// One allocation made to fail on purpose: the first of at least `fail_from` bytes, on
// whichever thread asks for it. The thread it failed on is then held in a later
// release of memory, once the server's socket `watched_socket` is closed, until the
// test lets it go or 10 s pass (`hold_ran_out`): whatever that thread does after it
// closed the socket waits, and the test sees what was settled before. Unarmed (0),
// every allocation is plain malloc.
namespace {
std::atomic<size_t> fail_from{0};
std::atomic<int> watched_socket{-1};
std::atomic<bool> worker_held{false};
std::atomic<bool> release_worker{false};
std::atomic<bool> hold_ran_out{false};
thread_local bool failed_here = false;

bool watched_socket_closed() {
    int fd = watched_socket.load();
    return fd >= 0 && fcntl(fd, F_GETFD) == -1;
}

void hold_while_watched() {
    worker_held = true;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !release_worker && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    hold_ran_out = !release_worker;
    worker_held = false;
}
}  // namespace

void* operator new(size_t size) {
    size_t from = fail_from.load(std::memory_order_relaxed);
    if (from != 0 && size >= from && fail_from.compare_exchange_strong(from, 0)) {
        failed_here = true;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
    if (failed_here && watched_socket_closed()) {
        failed_here = false;
        hold_while_watched();
    }
}

void operator delete(void* p, size_t) noexcept { operator delete(p); }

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
    int fd() const { return fd_; }

private:
    int fd_;
    bool closed_ = false;
};

std::string status_line(const std::string& response) { return response.substr(0, response.find("\r\n")); }

// The server's end of `client`'s connection, once the server has accepted it; -1 when
// it has not within 10 s.
int server_end_of(const Client& client) {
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

// The trailer section counts against the head's limit; a chunk line has a bound of its
// own, whether the line came whole or the server is still waiting for its end.
TEST(HttpServer, ChunkLinesAndTrailersAreBounded) {
    Answering server(short_limits());
    const std::string head = "POST / HTTP/1.1\r\nHost: t\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Trailer fields that bring head and trailer section (with its closing empty line)
    // to `total` bytes.
    auto trailers_to = [&](size_t total) { return "T: " + std::string(total - head.size() - 7, 'v') + "\r\n\r\n"; };
    auto chunk_line = [](size_t length) { return "3;e=" + std::string(length - 6, 'x') + "\r\n"; };
    struct Case {
        const char* name;
        std::string sent;
        const char* status;
    } cases[] = {
        {"trailers at the limit", head + "3\r\nabc\r\n0\r\n" + trailers_to(1000), "HTTP/1.1 200 OK"},
        {"trailers over the limit", head + "3\r\nabc\r\n0\r\n" + trailers_to(1001),
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"chunk line at the bound", head + chunk_line(4096) + "abc\r\n0\r\n\r\n", "HTTP/1.1 200 OK"},
        {"chunk line over the bound", head + chunk_line(4097) + "abc\r\n0\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"chunk line not ended", head + "3;e=" + std::string(5000, 'x'), "HTTP/1.1 400 Bad Request"},
        {"last chunk line over the bound", head + "0;e=" + std::string(5000, 'x') + "\r\n\r\n",
         "HTTP/1.1 400 Bad Request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(server.port());
        client.send_text(c.sent);
        EXPECT_EQ(status_line(client.until_closed()), c.status);
    }
}

// What the HTTP library raises for one request (here: a field too long for it, which
// a head limit above 64 KiB lets through) ends that connection alone.
TEST(HttpServer, FaultsOfTheHttpLibraryEndOnlyTheirConnection) {
    HttpLimits limits;
    limits.max_header_bytes = 256 << 10;
    Answering server(limits);
    const std::string chunked = "POST / HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n";
    const std::string cases[] = {
        "GET / HTTP/1.1\r\nHost: t\r\n" + std::string(70000, 'n') + ": v\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: t\r\nX: " + std::string(65534, 'v') + "\r\n\r\n",
        chunked + std::string(70000, 'n') + ": v\r\n\r\n",
        chunked + "X: " + std::string(65534, 'v') + "\r\n\r\n",
    };
    Client waiting(server.port());  // another client, in the middle of its request
    waiting.send_text("GET / HTTP/1.1\r\nHost: t\r\n");
    for (const std::string& sent : cases) {
        SCOPED_TRACE(sent.substr(0, 40));
        Client client(server.port());
        client.send_text(sent);
        std::string got = client.until_closed();
        EXPECT_TRUE(client.closed());
        EXPECT_EQ(status_line(got), "HTTP/1.1 431 Request Header Fields Too Large");
    }
    waiting.send_text("Connection: close\r\n\r\n");
    EXPECT_EQ(status_line(waiting.until_closed()), "HTTP/1.1 200 OK");
}

// Besides the silence inside a body, the whole body has a deadline.
TEST(HttpServer, BodyMustBeWholeByItsDeadline) {
    HttpLimits limits = short_limits();
    limits.body_silence = 2000ms;
    limits.body_time = 1000ms;
    Answering server(limits);
    Client client(server.port());
    auto start = Clock::now();
    client.send_text("POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 100\r\n\r\n");
    bool closed = false;
    for (int i = 0; i < 100 && !closed; ++i) {  // a byte every 100 ms: never silent, 10 s in all
        client.send_text("b");
        std::this_thread::sleep_for(100ms);
        closed = client.until_closed(1ms).empty() && client.closed();
    }
    EXPECT_TRUE(closed);
    EXPECT_GE(Clock::now() - start, 1000ms);
    EXPECT_LT(Clock::now() - start, 8000ms);  // the body would take 10 s
}

// A worker that runs out of memory ends the run: by the time its client sees the
// connection end, the owner's next wait for a request fails, so no request that
// comes after it is served.
TEST(HttpServer, WorkerOutOfMemoryIsSettledBeforeItsClientSeesTheEnd) {
    HttpLimits limits = short_limits();
    limits.max_body_bytes = 1 << 20;
    std::unique_ptr<HttpServer> server = std::move(HttpServer::listen(0, limits).value());
    Client client(server->port());
    watched_socket = server_end_of(client);
    ASSERT_GE(watched_socket.load(), 0);
    release_worker = false;
    fail_from = 700000;  // the body's buffer, which the parser makes as large as Content-Length
    client.send_text("POST / HTTP/1.1\r\nHost: t\r\nContent-Length: 777777\r\n\r\nb");
    client.until_closed(10000ms);
    EXPECT_TRUE(client.closed());
    EXPECT_EQ(fail_from.load(), 0u) << "the allocation did not fail";
    EXPECT_THROW(server->next_request(), std::bad_alloc);
    EXPECT_FALSE(hold_ran_out.load()) << "the wait for a request ended only once the worker went on";
    // The worker was indeed held after closing (it may get there after the test's wait).
    auto give_up = Clock::now() + 10s;
    while (!worker_held && !hold_ran_out && Clock::now() < give_up) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(worker_held || hold_ran_out) << "the worker was never held after closing";
    release_worker = true;
    watched_socket = -1;
    fail_from = 0;
    server->stop();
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
