#include <signal.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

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

// What tcp_recv gives until `want` bytes have come (replies may arrive in pieces) or it
// gives "": the texts joined, each result described, and the longest text.
struct Received {
    std::string joined, described;
    size_t longest = 0;
};

Received receive_pieces(int64_t id, size_t want) {
    Received r;
    while (r.joined.size() < want) {
        std::optional<Value> piece = call("tcp_recv", {I(id)});
        r.described += describe(piece) + " ";
        if (!piece || !piece->is_string() || piece->as_string().empty()) break;
        r.longest = std::max(r.longest, piece->as_string().size());
        r.joined += piece->as_string();
    }
    return r;
}

std::string receive(int64_t id, size_t want) { return receive_pieces(id, want).joined; }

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

// The peer sends the text in two pieces, cut at each byte in turn, with a pause between
// so that they come in separate reads. The cut-short sequence E2 82 stays one U+FFFD
// wherever the cut falls.
TEST(TcpRecvBuiltin, JoinsCharactersThatTheNetworkSplits) {
    const std::string sent = "ağaç €𝄞 \xE2\x82 ok\n";
    const std::string text = "ağaç €𝄞 \uFFFD ok\n";
    for (size_t cut = 1; cut < sent.size(); ++cut) {
        LoopbackServer server([&](int fd) {
            send_bytes(fd, sent.substr(0, cut));
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            send_bytes(fd, sent.substr(cut));
            wait_for_hang_up(fd);
        });
        int64_t id = connect_to(server.port());
        Received r = receive_pieces(id, text.size());
        EXPECT_TRUE(r.joined == text) << "cut after byte " << cut << ", tcp_recv gave " << r.described;
        call("tcp_close", {I(id)});
    }
}

// Reads of up to 8192 bytes cut a long text of three-byte characters. A kept piece of a
// character counts towards the next read's 8192 bytes, so no text that tcp_recv gives
// for valid UTF-8 is longer than that.
TEST(TcpRecvBuiltin, JoinsCharactersThatTheReadSizeSplits) {
    LoopbackServer server(echo);
    int64_t id = connect_to(server.port());
    std::string text;
    for (int i = 0; i < 40000; ++i) text += "€";
    ASSERT_EQ(describe(call("tcp_send", {I(id), S(text)})), "true");
    Received r = receive_pieces(id, text.size());
    EXPECT_TRUE(r.joined == text) << "got " << r.joined.size() << " bytes, the first U+FFFD at "
                                  << r.joined.find("\uFFFD");
    EXPECT_LE(r.longest, 8192u);
    call("tcp_close", {I(id)});
}

// A read that brings only the first bytes of a character reads on within the same
// time-out; "" would tell the script that the peer has closed.
TEST(TcpRecvBuiltin, ReadsOnWhenAReadBringsOnlyPartOfACharacter) {
    LoopbackServer server([](int fd) {
        send_bytes(fd, "a");
        char go[8];
        if (recv(fd, go, sizeof go, 0) <= 0) return;
        send_bytes(fd, "\xF0\x9D");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        send_bytes(fd, "\x84\x9E" "b");
        wait_for_hang_up(fd);
    });
    int64_t id = connect_to(server.port());
    EXPECT_EQ(describe(call("tcp_recv", {I(id)})), "\"a\"");
    call("tcp_send", {I(id), S("go")});
    auto start = Clock::now();
    EXPECT_EQ(describe(call("tcp_recv", {I(id)})), "\"𝄞b\"");
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    call("tcp_close", {I(id)});
}

// A piece of a character that the end of the stream leaves unfinished is one U+FFFD,
// like any cut-short sequence.
TEST(TcpRecvBuiltin, GivesAReplacementCharacterForAPieceLeftAtTheEnd) {
    struct Case { std::string sent, texts; };
    const Case cases[] = {
        {"a\xE2\x82", "\"a\" \"\uFFFD\" \"\" "},
        {"\xF0\x9D\x84", "\"\uFFFD\" \"\" \"\" "},
    };
    for (const Case& c : cases) {
        LoopbackServer server([&](int fd) {
            send_bytes(fd, c.sent);
            shutdown(fd, SHUT_WR);
        });
        int64_t id = connect_to(server.port());
        std::string texts;
        for (int i = 0; i < 3; ++i) texts += describe(call("tcp_recv", {I(id)})) + " ";
        EXPECT_EQ(texts, c.texts) << c.sent;
        call("tcp_close", {I(id)});
    }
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
