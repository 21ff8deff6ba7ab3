// A guard against native stack overflow: deep recursion (script calls, nested data)
// checks how much of the current thread's stack is left and stops in time.
#pragma once

#include <cstdint>

namespace kestrin {

// The lowest frame address the calling thread may reach while keeping a safety
// margin of its stack free.
uintptr_t native_stack_floor();

// True when the calling thread's stack is below `floor` (its own floor by default).
inline bool native_stack_low(uintptr_t floor) {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < floor;
}
bool native_stack_low();

}  // namespace kestrin
