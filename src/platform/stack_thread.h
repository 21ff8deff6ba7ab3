// A thread with a stack of a size its owner chooses. The default is the stack limit,
// 8 MiB as a rule: address space that a process under a memory limit may not have for
// every thread, while a thread that only runs an event loop needs far less.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace kestrin {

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
