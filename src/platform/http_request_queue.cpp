/*
 * Passes complete requests to one waiting consumer under a single mutex: push appends unless
 * closed, pop waits for an item, a close or an interrupt, and close empties the queue and wakes
 * all waiters. A close flagged out-of-memory makes every later pop throw.
 */
#include "platform/http_request_queue.h"

#include <chrono>
#include <new>

#include "platform/interrupt.h"

namespace kestrin {
namespace {

constexpr std::chrono::milliseconds kInterruptCheck{100};

}  // namespace

bool RequestQueue::push(std::unique_ptr<HttpRequest>& request) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    items_.push_back(std::move(request));
    if (waiting_) ready_.notify_one();
    return true;
}

std::unique_ptr<HttpRequest> RequestQueue::pop() {
    std::unique_lock lock(mutex_);
    while (items_.empty() && !closed_) {
        if (interrupt_raised()) return nullptr;
        waiting_ = true;
        // A timed wait, so interrupt_raised is checked every 100 ms even when no push notifies.
        ready_.wait_for(lock, kInterruptCheck);
    }
    waiting_ = false;
    if (out_of_memory_) throw std::bad_alloc();
    if (items_.empty()) return nullptr;
    std::unique_ptr<HttpRequest> r = std::move(items_.front());
    items_.pop_front();
    return r;
}

void RequestQueue::close(bool out_of_memory) {
    std::list<std::unique_ptr<HttpRequest>> dropped;
    std::lock_guard lock(mutex_);
    closed_ = true;
    out_of_memory_ = out_of_memory_ || out_of_memory;
    // `dropped` is declared before the lock, so the requests it takes are destroyed after the
    // mutex is released.
    dropped.swap(items_);
    ready_.notify_all();
}

}  // namespace kestrin
