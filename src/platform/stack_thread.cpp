/*
 * Runs a callable on a pthread with a chosen stack size: start moves the callable to the heap, and
 * run_thread takes ownership of it and deletes it once the call returns. The destructor joins only
 * while started_ is set, which start sets on success and join clears.
 */
#include "platform/stack_thread.h"

#include <cerrno>
#include <memory>
#include <new>
#include <system_error>

namespace kestrin {
namespace {

void* run_thread(void* arg) {
    std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(arg));
    (*run)();
    return nullptr;
}

}  // namespace

StackThread::~StackThread() {
    if (started_) join();
}

void StackThread::start(std::function<void()> run, size_t stack_bytes) {
    auto owned = std::make_unique<std::function<void()>>(std::move(run));
    pthread_attr_t attr;
    int e = pthread_attr_init(&attr);
    if (e == 0) {
        e = pthread_attr_setstacksize(&attr, stack_bytes);
        if (e == 0) e = pthread_create(&id_, &attr, run_thread, owned.get());
        pthread_attr_destroy(&attr);
    }
    if (e == EAGAIN || e == ENOMEM) throw std::bad_alloc();
    if (e != 0) throw std::system_error(e, std::generic_category(), "pthread_create");
    // If any step above fails, owned still frees the callable as the exception leaves.
    owned.release();  // the thread owns it now
    started_ = true;
}

void StackThread::join() {
    pthread_join(id_, nullptr);
    started_ = false;
}

}  // namespace kestrin
