// The HTTP server when a worker runs out of memory. This test replaces the program's
// allocator, so it is a program of its own: the other unit tests keep the runtime's.
#include <fcntl.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include <gtest/gtest.h>

#include "common/http_test_client.h"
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

// Every form of operator new and delete, so that none of them pairs with the
// runtime's own (a sanitizer checks that they match).
void* operator new(size_t size) {
    size_t from = fail_from.load(std::memory_order_relaxed);
    if (from != 0 && size >= from && fail_from.compare_exchange_strong(from, 0)) {
        failed_here = true;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& nothrow) noexcept { return operator new(size, nothrow); }
void* operator new(size_t size, std::align_val_t align) {
    size_t a = static_cast<size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t align) { return operator new(size, align); }
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    try {
        return operator new(size, align);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t& nothrow) noexcept {
    return operator new(size, align, nothrow);
}

void operator delete(void* p) noexcept {
    std::free(p);
    if (failed_here && watched_socket_closed()) {
        failed_here = false;
        hold_while_watched();
    }
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete(void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { operator delete(p); }

namespace kestrin {
namespace {

using namespace http_testing;

// A worker that runs out of memory ends the run: by the time its client sees the
// connection end, the owner's next wait for a request fails, so no request that
// comes after it is served.
TEST(HttpServer, WorkerOutOfMemoryIsSettledBeforeItsClientSeesTheEnd) {
    HttpLimits limits = short_limits();
    limits.max_header_bytes = 64 << 10;
    std::unique_ptr<HttpServer> server = std::move(HttpServer::listen(0, limits).value());
    Client client(server->port());
    watched_socket = server_end_of(client);
    ASSERT_GE(watched_socket.load(), 0);
    release_worker = false;
    const std::string request = "GET / HTTP/1.1\r\nHost: t\r\nX: " + std::string(60000, 'v') + "\r\n\r\n";
    fail_from = 50000;  // the storage of the head, which the worker grows as the field comes
    client.send_text(request);
    client.until_closed(10000ms);
    EXPECT_TRUE(client.closed());
    // Else the wait for a request below would never end.
    ASSERT_EQ(fail_from.load(), 0u) << "the allocation did not fail";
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

}  // namespace
}  // namespace kestrin
