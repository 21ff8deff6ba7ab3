// Complete requests on their way from the server's connections to the owner's thread.
// The queue holds them through owning pointers of any item type, so that it needs
// nothing of the server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <new>

#include "platform/interrupt.h"

namespace kestrin {

template <class Item>
class RequestQueue {
public:
    // False once closed; the item then stays with the caller.
    bool push(std::unique_ptr<Item>& item) {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        items_.push_back(std::move(item));
        if (waiting_) ready_.notify_one();
        return true;
    }

    // Null once closed, or at Ctrl-C in the shell, which a condition variable does not
    // notice by itself: the wait looks at the flag now and then. Throws std::bad_alloc
    // once a worker has run out of memory, so the run ends as on its own thread.
    std::unique_ptr<Item> pop() {
        std::unique_lock lock(mutex_);
        while (items_.empty() && !closed_) {
            if (interrupt_raised()) return nullptr;
            waiting_ = true;
            ready_.wait_for(lock, kInterruptCheck);
        }
        waiting_ = false;
        if (out_of_memory_) throw std::bad_alloc();
        if (items_.empty()) return nullptr;
        std::unique_ptr<Item> r = std::move(items_.front());
        items_.pop_front();
        return r;
    }

    // Refuses later items; the waiting ones are dropped (a request dropped is answered
    // 500). After a worker ran out of memory, the owner's next pop throws.
    void close(bool out_of_memory = false) {
        std::list<std::unique_ptr<Item>> dropped;
        std::lock_guard lock(mutex_);
        closed_ = true;
        out_of_memory_ = out_of_memory_ || out_of_memory;
        dropped.swap(items_);
        ready_.notify_all();
    }

private:
    static constexpr std::chrono::milliseconds kInterruptCheck{100};

    std::mutex mutex_;
    std::condition_variable ready_;
    std::list<std::unique_ptr<Item>> items_;  // a list: closing must not need memory
    bool closed_ = false;
    bool waiting_ = false;
    bool out_of_memory_ = false;
};

}  // namespace kestrin
