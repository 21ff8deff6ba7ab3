#include "support/stack_limit.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kestrin {

uintptr_t native_stack_floor() {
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

bool native_stack_low() {
    thread_local uintptr_t floor = native_stack_floor();
    return native_stack_low(floor);
}

}  // namespace kestrin
