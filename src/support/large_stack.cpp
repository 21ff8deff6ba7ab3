/*
 * Runs work on POSIX threads with chosen stacks in three ways: run_on_large_stack starts a thread
 * with a set stack size and waits, passing back its exception; MappedStack maps its own stack
 * under a guard page and hands it to a thread it starts; StackThread starts a thread that owns its
 * heap-held function and is joined later.
 */
#include "support/large_stack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <new>
#include <system_error>

namespace kestrin {

namespace {

struct Work {
    const std::function<void()>* run;
    std::exception_ptr failure;  // what the work threw, handed back to the caller's thread
};

void* run_work(void* p) {
    auto* work = static_cast<Work*>(p);
    try {
        (*work->run)();
    } catch (...) {
        // The exception is kept rather than let escape, since one leaving a thread's start
        // function ends the process.
        work->failure = std::current_exception();
    }
    return nullptr;
}

// Starts `body(arg)` on a new thread with `stack_bytes` of stack; 0 or the error number.
int start_with_stack(pthread_t& thread, size_t stack_bytes, void* (*body)(void*), void* arg) {
    pthread_attr_t attr;
    int e = pthread_attr_init(&attr);
    if (e != 0) return e;
    e = pthread_attr_setstacksize(&attr, stack_bytes);
    if (e == 0) e = pthread_create(&thread, &attr, body, arg);
    pthread_attr_destroy(&attr);
    return e;
}

void* run_owned(void* arg) {
    std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(arg));
    (*run)();
    return nullptr;
}

}  // namespace

void run_on_large_stack(size_t stack_bytes, const std::function<void()>& work) {
    pthread_t thread;
    Work job{&work, nullptr};
    if (start_with_stack(thread, stack_bytes, run_work, &job) != 0) return work();
    pthread_join(thread, nullptr);
    // The join above orders the thread's write of failure before this read.
    if (job.failure) std::rethrow_exception(job.failure);
}

MappedStack::MappedStack(size_t bytes) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Round up to whole pages: with 4096-byte pages, 10000 bytes becomes 12288.
    size_t rounded = (bytes + page - 1) / page * page;
    void* base = mmap(nullptr, page + rounded, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    // On failure base_ stays null, which start_thread reports as false.
    if (base == MAP_FAILED) return;
    // The lowest page becomes the guard, so a stack that overruns downward faults instead of
    // writing into other memory.
    if (mprotect(base, page, PROT_NONE) != 0) {
        munmap(base, page + rounded);
        return;
    }
    base_ = base;
    guard_bytes_ = page;
    stack_bytes_ = rounded;
}

MappedStack::~MappedStack() {
    if (base_) munmap(base_, guard_bytes_ + stack_bytes_);
}

bool MappedStack::start_thread(pthread_t& thread, void* (*body)(void*), void* arg) const {
    if (!base_) return false;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    // The stack handed over begins just above the guard page.
    bool started = pthread_attr_setstack(&attr, static_cast<char*>(base_) + guard_bytes_, stack_bytes_) == 0 &&
                   pthread_create(&thread, &attr, body, arg) == 0;
    pthread_attr_destroy(&attr);
    return started;
}

StackThread::~StackThread() {
    if (started_) join();
}

void StackThread::start(std::function<void()> run, size_t stack_bytes) {
    auto owned = std::make_unique<std::function<void()>>(std::move(run));
    int e = start_with_stack(id_, stack_bytes, run_owned, owned.get());
    if (e == EAGAIN || e == ENOMEM) throw std::bad_alloc();
    if (e != 0) throw std::system_error(e, std::generic_category(), "pthread_create");
    // Ownership passes only once the thread exists; when start throws, owned still frees the
    // function.
    owned.release();  // the thread owns it now
    started_ = true;
}

void StackThread::join() {
    pthread_join(id_, nullptr);
    started_ = false;
}

}  // namespace kestrin
