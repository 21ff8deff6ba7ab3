// The HTTP server's limits and deadlines, with short values so the tests stay fast.
#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/http_test_client.h"
#include "platform/http_server.h"

namespace kestrin {
namespace {

using namespace http_testing;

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
