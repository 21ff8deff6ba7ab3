#include "support/stack_limit.h"

#include <pthread.h>

#include <algorithm>

namespace kestrin {
namespace {

struct StackBounds {
    uintptr_t low = 0;  // the lowest usable address; 0 when unknown
    size_t size = 0;
};

// The calling thread's stack, read once per thread.
const StackBounds& stack_bounds() {
    thread_local const StackBounds bounds = [] {
        StackBounds b;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0) return b;
        void* addr = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0) {
            b.low = reinterpret_cast<uintptr_t>(addr);
            b.size = size;
        }
        pthread_attr_destroy(&attr);
        return b;
    }();
    return bounds;
}

}  // namespace

uintptr_t native_stack_floor() {
    const StackBounds& b = stack_bounds();
    if (b.low == 0) return 0;
    // The margin covers the work between two checks (one call's worth of expression
    // and statement nesting) and the error path.
    return b.low + std::min<size_t>(b.size / 4, size_t{64} << 20);
}

bool native_stack_low() {
    thread_local const uintptr_t floor = native_stack_floor();
    return native_stack_low(floor);
}

bool native_stack_nearly_exhausted(size_t reserve) {
    const StackBounds& b = stack_bounds();
    if (b.low == 0) return false;
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < b.low + reserve;
}

}  // namespace kestrin
