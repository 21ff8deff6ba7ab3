#include "platform/tcp_stream.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "common/loopback_server.h"

namespace kestrin {
namespace {

using namespace kestrin::testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const TcpTimeouts kShortSend{.send = 1s};

TEST(TcpStream, SendFailsAfterTheSendTimeOutWithoutProgress) {
    LoopbackServer server(wait_for_hang_up);
    Result<TcpStream> stream = open_tcp_stream("127.0.0.1", server.port(), kShortSend);
    ASSERT_TRUE(stream) << stream.error();
    auto start = Clock::now();
    EXPECT_FALSE(stream->send_all(std::string(64 << 20, 'x')));
    auto waited = Clock::now() - start;
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 20s);
}

// The time-out counts from the last byte the peer took, not from the start of the
// send: a slow reader that keeps taking data gets all of it. The reader's buffer is
// fixed small: grown by the kernel (up to 32 MiB on loopback) it could take most of
// the data at once, and the send would end before the time-out was ever at stake.
TEST(TcpStreamSlow, SendGoesOnWhileASlowPeerKeepsReading) {
    std::atomic<size_t> received{0};
    LoopbackServer server([&](int fd) {
        int buffer_bytes = 64 << 10;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer_bytes, sizeof buffer_bytes);
        char buf[1 << 16];
        size_t since_pause = 0;
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0) {
            received += static_cast<size_t>(n);
            if ((since_pause += static_cast<size_t>(n)) >= (1u << 20)) {
                since_pause = 0;
                std::this_thread::sleep_for(100ms);
            }
        }
    });
    std::string data(32 << 20, 'y');
    const TcpTimeouts timeouts{.send = 2s};
    {
        Result<TcpStream> stream = open_tcp_stream("127.0.0.1", server.port(), timeouts);
        ASSERT_TRUE(stream) << stream.error();
        auto start = Clock::now();
        EXPECT_TRUE(stream->send_all(data));
        EXPECT_GT(Clock::now() - start, timeouts.send);  // longer than the time-out in all
    }
    for (auto until = Clock::now() + 20s; received < data.size() && Clock::now() < until;)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(received, data.size());
}

// The rest of a character is awaited only for what is left of the receive time-out; a
// piece still unfinished then stays kept, so that a later read finishes the character.
TEST(TcpStream, ReceiveAwaitsTheRestOfACharacterWithinOneTimeOut) {
    LoopbackServer server([](int fd) {
        std::this_thread::sleep_for(1200ms);
        send_bytes(fd, "\xC4");
        char go[8];
        if (recv(fd, go, sizeof go, 0) > 0) send_bytes(fd, "\x9F!");
        wait_for_hang_up(fd);
    });
    Result<TcpStream> stream = open_tcp_stream("127.0.0.1", server.port(), {.receive = 2s});
    ASSERT_TRUE(stream) << stream.error();
    auto start = Clock::now();
    EXPECT_EQ(stream->receive_text(8192), "");
    auto waited = Clock::now() - start;
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 2800ms);  // no fresh time-out once the piece has come
    ASSERT_TRUE(stream->send_all("go"));
    EXPECT_EQ(stream->receive_text(8192), "ğ!");
}

// A listener that never accepts and whose queue is full drops new connection
// attempts, as a black-holed address does.
TEST(TcpStream, ConnectGivesUpAfterTheConnectTimeOut) {
    uint16_t port = 0;
    int listener = listen_on_loopback(port, 0);
    ASSERT_GE(listener, 0);
    std::vector<Result<TcpStream>> queued;
    for (int i = 0; i < 3; ++i) queued.push_back(open_tcp_stream("127.0.0.1", port, {.connect = 300ms}));

    auto start = Clock::now();
    Result<TcpStream> late = open_tcp_stream("127.0.0.1", port, {.connect = 1s});
    auto waited = Clock::now() - start;
    EXPECT_FALSE(late);
    EXPECT_GE(waited, 900ms);
    EXPECT_LT(waited, 20s);
    close(listener);
}

}  // namespace
}  // namespace kestrin
