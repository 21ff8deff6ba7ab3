#include <signal.h>

#include <chrono>
#include <cmath>
#include <future>

#include "common/loopback_server.h"
#include "common/values.h"
#include "platform/child_process.h"

namespace kestrin {
namespace {

using namespace kestrin::testing;
using Clock = std::chrono::steady_clock;

// Sends back whatever arrives until the peer closes.
void echo(int fd) {
    char buf[8192];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) send_bytes(fd, std::string_view(buf, static_cast<size_t>(n)));
}

int64_t connect_to(int64_t port, std::string_view host = "127.0.0.1") {
    std::optional<Value> id = call("tcp_connect", {S(host), I(port)});
    return id && id->is_int() ? id->as_int() : -2;
}

// Receives until `want` bytes have come (echoes may arrive in pieces).
std::string receive(int64_t id, size_t want) {
    std::string got;
    while (got.size() < want) {
        std::optional<Value> piece = call("tcp_recv", {I(id)});
        if (!piece || !piece->is_string() || piece->as_string().empty()) break;
        got += piece->as_string();
    }
    return got;
}

// Ids count from 1 in each process, and a failed connect takes none; the numbers run
// in a fresh interpreter so that no other test has taken ids before.
TEST(TcpConnectBuiltin, NumbersSuccessfulConnectsFromOne) {
    LoopbackServer server(echo);
    std::string port = std::to_string(server.port());
    std::string code = "print(tcp_connect(\"127.0.0.1\", " + port + "))\n"
                       "print(tcp_connect(\"127.0.0.1\", " + std::to_string(closed_port()) + "))\n"
                       "print(tcp_connect(\"127.0.0.1\", \"" + port + "\"))\n"
                       "print(tcp_connect(\"127.0.0.1\", " + port + ".9))\n";
    Result<ProgramOutput> run = run_program({KESTRIN_BINARY, "-c", code});
    ASSERT_TRUE(run);
    EXPECT_EQ(run->out, "1\n-1\n-1\n2\n");
    EXPECT_EQ(run->err, "");
}

TEST(TcpConnectBuiltin, ReadsThePortWithClampingAndTriesEveryAddress) {
    LoopbackServer server(echo);
    int64_t by_name = connect_to(server.port(), "localhost");  // may answer ::1 first
    EXPECT_GT(by_name, 0);
    EXPECT_EQ(describe(call("tcp_connect", {S("127.0.0.1"), I(-5)})), "-1");
    EXPECT_EQ(describe(call("tcp_connect", {S("127.0.0.1"), F(std::nan(""))})), "-1");
    EXPECT_EQ(describe(call("tcp_connect", {S(std::string("127.0.0.1\0x", 11)), I(server.port())})), "-1");
    EXPECT_EQ(describe(call("tcp_connect", {S("127.0.0.1"), I(closed_port())})), "-1");
    expect_cases({
        {"tcp_connect", {I(5), I(80)}, "unhandled"},
        {"tcp_connect", {S("127.0.0.1")}, "unhandled"},
        {"tcp_send", {I(1)}, "unhandled"},
        {"tcp_recv", {}, "unhandled"},
        {"tcp_close", {}, "unhandled"},
    });

    LoopbackServer top(echo, 65535);
    if (!top.listening()) GTEST_SKIP() << "port 65535 is taken";
    int64_t clamped = connect_to(70000);
    EXPECT_GT(clamped, by_name);
    call("tcp_send", {I(clamped), S("top")});
    EXPECT_EQ(receive(clamped, 3), "top");
    EXPECT_EQ(top.connections(), 1);
}

TEST(TcpSendAndRecvBuiltins, ExchangeDisplayTextsWithThePeer) {
    LoopbackServer server(echo);
    int64_t id = connect_to(server.port());
    ASSERT_GT(id, 0);
    EXPECT_EQ(describe(call("tcp_send", {I(id), L({I(1), S("a")})})), "true");
    EXPECT_EQ(receive(id, 6), "[1, a]");
    EXPECT_EQ(describe(call("tcp_send", {F(static_cast<double>(id) + 0.7), S("şu")})), "true");
    EXPECT_EQ(receive(id, 3), "şu");
    EXPECT_EQ(describe(call("tcp_send", {I(id), S("")})), "true");

    std::string big(100000, 'b');
    EXPECT_EQ(describe(call("tcp_send", {I(id), S(big)})), "true");
    std::optional<Value> first = call("tcp_recv", {I(id)});
    ASSERT_TRUE(first && first->is_string());
    EXPECT_GT(first->as_string().size(), 0u);
    EXPECT_LE(first->as_string().size(), 8192u);  // one read of at most 8192 bytes
    EXPECT_EQ(first->as_string().size() + receive(id, big.size() - first->as_string().size()).size(), big.size());

    expect_cases({
        {"tcp_send", {S(std::to_string(id)), S("x")}, "false"},  // a string id is -1
        {"tcp_recv", {S(std::to_string(id))}, "null"},
        {"tcp_send", {I(id + 1000), S("x")}, "false"},
        {"tcp_recv", {I(id + 1000)}, "null"},
        {"tcp_close", {I(id + 1000)}, "null"},
    });
    EXPECT_EQ(describe(call("tcp_close", {F(static_cast<double>(id))})), "null");
    expect_cases({
        {"tcp_close", {I(id)}, "null"},
        {"tcp_send", {I(id), S("x")}, "false"},
        {"tcp_recv", {I(id)}, "null"},
    });
}

TEST(TcpRecvBuiltin, GivesReplacementCharactersForACharacterSplitBetweenReads) {
    LoopbackServer server([](int fd) {
        send_bytes(fd, "a\xC3");
        char go[8];
        if (recv(fd, go, sizeof go, 0) > 0) send_bytes(fd, "\xA7" "b");
        wait_for_hang_up(fd);
    });
    int64_t id = connect_to(server.port());
    EXPECT_EQ(describe(call("tcp_recv", {I(id)})), "\"a\uFFFD\"");
    call("tcp_send", {I(id), S("go")});
    EXPECT_EQ(describe(call("tcp_recv", {I(id)})), "\"\uFFFD" "b\"");
    call("tcp_close", {I(id)});
}

TEST(TcpRecvBuiltin, GivesTheEmptyTextAtOnceWhenThePeerHasClosed) {
    LoopbackServer server([](int fd) { shutdown(fd, SHUT_RDWR); });
    int64_t id = connect_to(server.port());
    auto start = Clock::now();
    EXPECT_EQ(describe(call("tcp_recv", {I(id)})), "\"\"");
    EXPECT_EQ(describe(call("tcp_recv", {I(id)})), "\"\"");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));  // not the read time-out
    call("tcp_close", {I(id)});
}

TEST(TcpRecvBuiltinSlow, GivesTheEmptyTextAfterTheReadTimeOut) {
    LoopbackServer server(wait_for_hang_up);
    int64_t id = connect_to(server.port());
    auto start = Clock::now();
    EXPECT_EQ(describe(call("tcp_recv", {I(id)})), "\"\"");
    auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(4500));
    EXPECT_LT(waited, std::chrono::seconds(30));
    EXPECT_EQ(describe(call("tcp_send", {I(id), S("still open")})), "true");
    call("tcp_close", {I(id)});
}

TEST(TcpSendBuiltinSlow, FailsWhenThePeerStopsReading) {
    LoopbackServer server(wait_for_hang_up);
    int64_t id = connect_to(server.port());
    auto start = Clock::now();
    EXPECT_EQ(describe(call("tcp_send", {I(id), S(std::string(64 << 20, 'x'))})), "false");
    auto waited = Clock::now() - start;
    EXPECT_GE(waited, std::chrono::seconds(25));
    EXPECT_LT(waited, std::chrono::seconds(90));
    call("tcp_close", {I(id)});
}

// A server for one connection that notes when its peer has ended the stream.
struct EndOfStreamWatch {
    std::promise<void> ended;
    std::future<void> seen = ended.get_future();
    LoopbackServer server{[this](int fd) {
        read_to_end(fd);
        ended.set_value();
    }};
    bool wait() { return seen.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }
};

TEST(TcpCloseBuiltin, EndsTheStreamEvenWhileAChildProcessRuns) {
    EndOfStreamWatch watch;
    int64_t id = connect_to(watch.server.port());
    ASSERT_GT(id, 0);
    std::optional<Value> pid = call("exec", {S("sleep 30 >/dev/null 2>&1 & echo $!")});
    ASSERT_TRUE(pid && pid->is_string());
    call("tcp_close", {I(id)});
    EXPECT_TRUE(watch.wait());
    kill(std::stoi(std::string(pid->as_string())), SIGKILL);
}

TEST(TcpSockets, AreClosedWhenTheirThreadEnds) {
    EndOfStreamWatch watch;
    int64_t id = -2;
    std::thread([&] { id = connect_to(watch.server.port()); }).join();
    ASSERT_GT(id, 0);
    EXPECT_TRUE(watch.wait());
    EXPECT_EQ(describe(call("tcp_recv", {I(id)})), "null");  // another thread's table
}

}  // namespace
}  // namespace kestrin
