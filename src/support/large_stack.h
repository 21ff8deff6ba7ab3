// Running deep recursions on a thread of their own with a large stack. The parser
// bounds the height of every tree, but a walk over a tree of the largest height can
// still need more than the main thread's stack, most of all in sanitizer builds.
#pragma once

#include <cstddef>
#include <functional>

namespace kestrin {

// Runs `work` on a new thread whose stack has `stack_bytes`, and waits for it. When
// no such thread can be made, runs it on the calling thread. What `work` throws is
// thrown again on the calling thread.
void run_on_large_stack(size_t stack_bytes, const std::function<void()>& work);

}  // namespace kestrin
