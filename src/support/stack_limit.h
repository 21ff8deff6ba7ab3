// A guard against native stack overflow: deep recursion (script calls, nested source,
// nested data) checks how much of the current thread's stack is left and stops in
// time with one message.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrin {

// The message of every too-deep recursion, in the parser and at run time.
inline constexpr const char* kDepthExceeded = "Maksimum özyineleme derinliği aşıldı";

// The lowest frame address the calling thread may reach while keeping a safety
// margin of its stack free (a quarter of it, at most 64 MiB); 0 when unknown.
uintptr_t native_stack_floor();

// True when the calling thread's stack is below `floor`. The address of a local stands
// for the stack's depth: asking for the frame address would make every function this
// is inlined into keep a frame pointer.
inline bool native_stack_low(uintptr_t floor) {
    char probe;
    return reinterpret_cast<uintptr_t>(&probe) < floor;
}
// The same against the calling thread's own floor.
bool native_stack_low();

// True when less than `reserve` bytes of the calling thread's stack remain.
bool native_stack_nearly_exhausted(size_t reserve);

}  // namespace kestrin
