// What the process may hold in memory, for the guards on results whose size a script
// chooses freely (`range(10**18)`, an indented text that grows with the square of the
// nesting) and for the size of the interpreter's stack. A request that can never be
// met fails at once with std::bad_alloc instead of swapping or waking the
// out-of-memory killer; run_source turns that exception into an error that ends the
// run.
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrin {

// The least of the physical memory, the address-space and data limits of the process
// and the memory limit of its control group; measured once.
size_t memory_limit_bytes();

// What those limits leave now: the address-space and data limits less the address
// space and data the process has mapped, the physical memory and the control group's
// limit less what it holds resident.
size_t memory_left_bytes();

// The memory limit of the control group the process is in: cgroup v2's memory.max
// and cgroup v1's memory.limit_in_bytes, of its own group and of every group above it;
// the least of them, or SIZE_MAX when none is set. `root` is the folder that holds
// proc/ and sys/: "/", or a tree of files made by a test.
size_t control_group_limit_bytes(std::string_view root);

// True when an address-space or data limit is set: such a limit counts every mapping
// whole, touched or not.
bool mappings_limited();

// Throws std::bad_alloc when `count` items of `item_size` bytes exceed the limit.
void require_memory(size_t count, size_t item_size);

}  // namespace kestrin
