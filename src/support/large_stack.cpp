#include "support/large_stack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <exception>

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
        work->failure = std::current_exception();
    }
    return nullptr;
}

}  // namespace

void run_on_large_stack(size_t stack_bytes, const std::function<void()>& work) {
    pthread_attr_t attr;
    pthread_t thread;
    Work job{&work, nullptr};
    bool started = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
                   pthread_create(&thread, &attr, run_work, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started) return work();
    pthread_join(thread, nullptr);
    if (job.failure) std::rethrow_exception(job.failure);
}

MappedStack::MappedStack(size_t bytes) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_t rounded = (bytes + page - 1) / page * page;
    void* base = mmap(nullptr, page + rounded, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (base == MAP_FAILED) return;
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
    bool started = pthread_attr_setstack(&attr, static_cast<char*>(base_) + guard_bytes_, stack_bytes_) == 0 &&
                   pthread_create(&thread, &attr, body, arg) == 0;
    pthread_attr_destroy(&attr);
    return started;
}

}  // namespace kestrin
