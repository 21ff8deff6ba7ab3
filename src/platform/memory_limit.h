// A guard for results whose size a script chooses freely (`range(10**18)`): a request
// larger than the machine's physical memory can never be met, so it fails at once
// with std::bad_alloc instead of swapping or waking the out-of-memory killer.
// run_source turns that exception into an error that ends the run.
#pragma once

#include <cstddef>

namespace kestrin {

// Throws std::bad_alloc when `count` items of `item_size` bytes exceed the physical
// memory.
void require_memory(size_t count, size_t item_size);

}  // namespace kestrin
