#include "platform/memory_limit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <new>

namespace kestrin {
namespace {

size_t physical_memory_bytes() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return static_cast<size_t>(-1);  // unknown: no limit
    return static_cast<size_t>(pages) * static_cast<size_t>(page_size);
}

size_t resource_limit(int resource) {
    rlimit r{};
    if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return static_cast<size_t>(-1);
    return static_cast<size_t>(r.rlim_cur);
}

// A small text file read whole (procfs and cgroup files); empty when unreadable.
std::string_view read_small_file(const char* path, char (&buffer)[64]) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return n > 0 ? std::string_view(buffer, static_cast<size_t>(n)) : std::string_view();
}

size_t cgroup_limit() {
    char buffer[64];
    std::string_view text = read_small_file("/sys/fs/cgroup/memory.max", buffer);
    size_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data()) return static_cast<size_t>(-1);  // "max" or absent
    return value;
}

}  // namespace

size_t memory_limit_bytes() {
    static const size_t limit = std::min({physical_memory_bytes(), resource_limit(RLIMIT_AS),
                                          resource_limit(RLIMIT_DATA), cgroup_limit()});
    return limit;
}

size_t mapped_bytes() {
    // statm: the total program size comes first, in pages.
    char buffer[64];
    std::string_view text = read_small_file("/proc/self/statm", buffer);
    size_t pages = 0;
    std::from_chars(text.data(), text.data() + text.size(), pages);
    return pages * static_cast<size_t>(sysconf(_SC_PAGE_SIZE));
}

void require_memory(size_t count, size_t item_size) {
    if (item_size != 0 && count > memory_limit_bytes() / item_size) throw std::bad_alloc();
}

}  // namespace kestrin
