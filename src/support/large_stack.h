// Threads with stacks of a size their owner chooses: large ones for deep recursion,
// small ones for threads that only run an event loop.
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

// A thread that runs on with a stack of a chosen size. The default is the stack limit,
// 8 MiB as a rule: address space that a process under a memory limit may not have for
// every thread, while a thread that only runs an event loop needs far less.
class StackThread {
public:
    StackThread() = default;
    ~StackThread();  // joins a thread still running
    StackThread(const StackThread&) = delete;
    StackThread& operator=(const StackThread&) = delete;

    // Runs `run` on a new thread with `stack_bytes` of stack. Throws std::bad_alloc
    // when the system has no memory for another thread (EAGAIN, ENOMEM), and
    // std::system_error for any other failure.
    void start(std::function<void()> run, size_t stack_bytes);
    bool joinable() const { return started_; }
    void join();

private:
    pthread_t id_{};
    bool started_ = false;
};

}  // namespace kestrin
