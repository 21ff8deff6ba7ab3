// The HTTP server's limits and deadlines, with short values so the tests stay fast.
#include <fcntl.h>
#include <netinet/tcp.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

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

// Sends `text` in pieces of `piece` bytes (0: of random sizes up to 100), each on its
// own, so that the server reads them one by one as far as the system lets it.
void send_in_pieces(Client& client, const std::string& text, size_t piece) {
    int on = 1;
    setsockopt(client.fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::mt19937 random(7);
    for (size_t at = 0; at < text.size();) {
        size_t n = piece ? piece : std::uniform_int_distribution<size_t>(1, 100)(random);
        n = std::min(n, text.size() - at);
        client.send_text(std::string_view(text).substr(at, n));
        at += n;
        std::this_thread::sleep_for(100us);
    }
}

// A head of exactly `total` bytes in short fields, which the parser takes in as they
// come.
std::string head_of(size_t total) {
    std::string head = "GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n";
    // Fields of 25 bytes, then one of what is left (6 to 30 bytes), then the empty line.
    while (total - head.size() - 2 >= 25 + 6) head += "x: " + std::string(20, 'v') + "\r\n";
    head += "x: " + std::string(total - head.size() - 2 - 5, 'v') + "\r\n";
    return head + "\r\n";
}

// The head's limit holds for the whole head, however the pieces cut its lines.
TEST(HttpServer, HeadLimitHoldsHoweverTheHeadIsCut) {
    // A thousand pieces take far longer than the short deadlines on a busy machine;
    // what is tested here is where they cut, not how long they take.
    HttpLimits limits = short_limits();
    limits.head_time = 30s;
    Answering server(limits);
    ASSERT_EQ(head_of(1000).size(), 1000u);
    for (size_t piece : {size_t{0}, size_t{1}, size_t{3}, size_t{7}, size_t{64}, size_t{333}, size_t{2000}}) {
        for (auto [size, status] : {std::pair{size_t{1000}, "HTTP/1.1 200 OK"},
                                    std::pair{size_t{1001}, "HTTP/1.1 431 Request Header Fields Too Large"},
                                    std::pair{size_t{1500}, "HTTP/1.1 431 Request Header Fields Too Large"}}) {
            SCOPED_TRACE("pieces of " + std::to_string(piece) + ", head of " + std::to_string(size));
            Client client(server.port());
            send_in_pieces(client, head_of(size), piece);
            EXPECT_EQ(status_line(client.until_closed()), status);
        }
    }
}

// Fields are counted in the head, and trailer fields with them.
TEST(HttpServer, FieldLinesAreBoundedWithTheTrailers) {
    HttpLimits limits = short_limits();
    limits.max_header_fields = 10;
    Answering server(limits);
    auto fields = [](size_t n) {
        std::string text;
        for (size_t i = 0; i < n; ++i) text += "F" + std::to_string(i) + ": v\r\n";
        return text;
    };
    // Host and Connection are two of the fields, Transfer-Encoding a third.
    const std::string get = "GET / HTTP/1.1\r\nHost: t\r\nConnection: close\r\n";
    const std::string head = get + "Transfer-Encoding: chunked\r\n";
    struct Case {
        const char* name;
        std::string sent;
        const char* status;
    } cases[] = {
        {"fields at the limit", get + fields(8) + "\r\n", "HTTP/1.1 200 OK"},
        {"a field more", get + fields(9) + "\r\n", "HTTP/1.1 431 Request Header Fields Too Large"},
        {"fields past the limit before the head ends", get + fields(10), "HTTP/1.1 431 Request Header Fields Too Large"},
        {"trailers up to the limit", head + fields(4) + "\r\n3\r\nabc\r\n0\r\n" + fields(3) + "\r\n",
         "HTTP/1.1 200 OK"},
        {"a trailer more", head + fields(4) + "\r\n3\r\nabc\r\n0\r\n" + fields(4) + "\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"trailers not yet ended", head + "\r\n0\r\n" + fields(8), "HTTP/1.1 431 Request Header Fields Too Large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(server.port());
        client.send_text(c.sent);
        EXPECT_EQ(status_line(client.until_closed()), c.status);
    }
}

// A server whose requests for /hold a background thread keeps unanswered until the
// test lets them go; it answers every other request with "ok", and counts those it
// has answered and dropped.
class Holding {
public:
    explicit Holding(HttpLimits limits) : server_(std::move(HttpServer::listen(0, limits).value())) {
        thread_ = std::thread([this] {
            while (std::unique_ptr<HttpRequest> r = server_->next_request()) {
                if (r->target() != "/hold") {
                    r->respond(200, "text/plain", "ok");
                    r.reset();
                    ++answered_;
                    continue;
                }
                std::lock_guard lock(mutex_);
                held_.push_back(std::move(r));
                held_count_ = held_.size();
            }
        });
    }
    ~Holding() {
        server_->stop();
        thread_.join();
    }
    uint16_t port() const { return server_->port(); }

    // Whether `n` requests are held, within 5 s.
    bool holds(size_t n) { return within_5s([&] { return held_count_ == n; }); }
    // Whether `n` requests have been answered and dropped (and so let their bytes go),
    // within 5 s: a client may read its answer before that.
    bool answered(size_t n) { return within_5s([&] { return answered_ == n; }); }
    void answer_held() {
        std::lock_guard lock(mutex_);
        for (std::unique_ptr<HttpRequest>& r : held_) r->respond(200, "text/plain", "held");
        held_.clear();
        held_count_ = 0;
    }

private:
    std::unique_ptr<HttpServer> server_;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<HttpRequest>> held_;
    std::atomic<size_t> held_count_{0};
    std::atomic<size_t> answered_{0};

    template <class F>
    static bool within_5s(F done) {
        for (auto end = Clock::now() + 5s; Clock::now() < end; std::this_thread::sleep_for(1ms))
            if (done()) return true;
        return false;
    }
};

// A request whose bytes do not fit beside those the server holds is answered 503, and
// its connection ends; once the others are answered, it fits again.
TEST(HttpServer, RequestsPastTheBudgetAreRefusedUntilItHasRoom) {
    HttpLimits limits = short_limits();
    limits.max_body_bytes = 1 << 20;
    limits.buffered_bytes = 256 << 10;
    Holding server(limits);
    auto post = [](const char* target, size_t size) {
        return std::string("POST ") + target + " HTTP/1.1\r\nHost: t\r\nConnection: close\r\nContent-Length: " +
               std::to_string(size) + "\r\n\r\n" + std::string(size, 'b');
    };
    auto chunked = [](size_t kib) {
        std::string text = "POST / HTTP/1.1\r\nHost: t\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
        for (size_t i = 0; i < kib; ++i) text += "400\r\n" + std::string(1024, 'c') + "\r\n";
        return text + "0\r\n\r\n";
    };
    auto exchange = [&](const std::string& sent) {
        Client client(server.port());
        client.send_text(sent);
        std::string got = client.until_closed();
        EXPECT_TRUE(client.closed());
        return got;
    };
    const char* refused = "HTTP/1.1 503 Service Unavailable";
    size_t answered = 0;
    auto served = [&](const std::string& sent) {
        std::string got = exchange(sent);
        EXPECT_EQ(status_line(got), "HTTP/1.1 200 OK");
        EXPECT_TRUE(server.answered(++answered)) << "the request was not dropped";
    };

    // Alone: a declared body is refused before it comes (here it never does), a chunked
    // one once it is too large, with the usual framing.
    const std::string large = post("/", 300 << 10);
    std::string declared = exchange(large.substr(0, large.find("\r\n\r\n") + 4));
    EXPECT_EQ(status_line(declared), refused);
    EXPECT_NE(declared.find("\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"), std::string::npos) << declared;
    EXPECT_EQ(status_line(exchange(chunked(300))), refused);
    served(post("/", 150 << 10));

    // Beside a request that waits for its answer.
    Client holder(server.port());
    holder.send_text(post("/hold", 100 << 10));
    ASSERT_TRUE(server.holds(1)) << "the held request did not come";
    EXPECT_EQ(status_line(exchange(post("/", 150 << 10))), refused);
    EXPECT_EQ(status_line(exchange(chunked(150))), refused);
    served(post("/", 10 << 10));
    server.answer_held();
    EXPECT_EQ(status_line(holder.until_closed()), "HTTP/1.1 200 OK");
    served(post("/", 150 << 10));
    served(chunked(100));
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
