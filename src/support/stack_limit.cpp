#include "support/stack_limit.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kestrin {
namespace {

// The lowest address this thread's frames may reach before we call it too deep.
uintptr_t compute_floor() {
    pthread_attr_t attr;
    void* base = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    // Keep a quarter of the stack, at most 64 MiB, for the work between two checks
    // (one call's worth of expression and statement nesting, and the error path).
    size_t margin = std::min<size_t>(size / 4, size_t{64} << 20);
    return reinterpret_cast<uintptr_t>(base) + margin;
}

}  // namespace

bool native_stack_low() {
    thread_local uintptr_t floor = compute_floor();
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < floor;
}

}  // namespace kestrin
