// Threads with stacks of their own for deep recursion.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace kestrin {

// Runs `work` on a new thread whose stack has `stack_bytes`, and waits for it. When
// no such thread can be made, runs it on the calling thread. What `work` throws is
// thrown again on the calling thread. The parser bounds the height of every tree, but
// a walk over a tree of the largest height can still need more than the calling
// thread's stack, most of all in sanitizer builds.
void run_on_large_stack(size_t stack_bytes, const std::function<void()>& work);

// A stack mapped whole at once, with an inaccessible guard page below it. A thread's
// stack that grows on demand (the main thread's) takes address space only as it
// grows, so under an address-space limit the heap may have used up its room by then
// and the next call dies of a signal; this one holds its room from the start.
class MappedStack {
public:
    // Maps `bytes` (rounded up to whole pages) plus the guard page.
    explicit MappedStack(size_t bytes);
    ~MappedStack();  // only once no thread runs on it any more
    MappedStack(const MappedStack&) = delete;
    MappedStack& operator=(const MappedStack&) = delete;

    // Starts `body(arg)` on a new thread that runs on this stack; false when the
    // stack is not mapped or no thread can be made.
    bool start_thread(pthread_t& thread, void* (*body)(void*), void* arg) const;

private:
    void* base_ = nullptr;  // the guard page, then the stack
    size_t guard_bytes_ = 0;
    size_t stack_bytes_ = 0;
};

}  // namespace kestrin
