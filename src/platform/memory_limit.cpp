#include "platform/memory_limit.h"

#include <unistd.h>

#include <new>

namespace kestrin {
namespace {

size_t physical_memory_bytes() {
    static const size_t bytes = [] {
        long pages = sysconf(_SC_PHYS_PAGES);
        long page_size = sysconf(_SC_PAGE_SIZE);
        if (pages <= 0 || page_size <= 0) return static_cast<size_t>(-1);  // unknown: no limit
        return static_cast<size_t>(pages) * static_cast<size_t>(page_size);
    }();
    return bytes;
}

}  // namespace

void require_memory(size_t count, size_t item_size) {
    if (item_size != 0 && count > physical_memory_bytes() / item_size) throw std::bad_alloc();
}

}  // namespace kestrin
