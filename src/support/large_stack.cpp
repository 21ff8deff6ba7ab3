#include "support/large_stack.h"

#include <pthread.h>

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

}  // namespace kestrin
