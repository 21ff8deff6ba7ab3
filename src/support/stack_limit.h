// A guard against native stack overflow: deep recursion (script calls, nested data)
// checks how much of the current thread's stack is left and stops in time.
#pragma once

namespace kestrin {

// True when less than a safety margin of the calling thread's stack remains.
bool native_stack_low();

}  // namespace kestrin
