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
template <size_t N>
std::string_view read_small_file(const char* path, char (&buffer)[N]) {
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

// What the process uses now, in bytes; zeros when it cannot be read.
struct MemoryUse {
    size_t mapped = 0;    // address space
    size_t resident = 0;
    size_t data = 0;      // data and stack, which the data limit counts
};

MemoryUse memory_use() {
    // statm, in pages: total size, resident, shared, text, libraries, data and stack.
    char buffer[128];
    std::string_view text = read_small_file("/proc/self/statm", buffer);
    const char* at = text.data();
    const char* end = at + text.size();
    size_t fields[6] = {};
    for (size_t& field : fields) {
        while (at < end && *at == ' ') ++at;
        at = std::from_chars(at, end, field).ptr;
    }
    size_t page = static_cast<size_t>(sysconf(_SC_PAGE_SIZE));
    return {fields[0] * page, fields[1] * page, fields[5] * page};
}

size_t left_of(size_t limit, size_t used) { return limit > used ? limit - used : 0; }

}  // namespace

size_t memory_limit_bytes() {
    static const size_t limit = std::min({physical_memory_bytes(), resource_limit(RLIMIT_AS),
                                          resource_limit(RLIMIT_DATA), cgroup_limit()});
    return limit;
}

size_t memory_left_bytes() {
    MemoryUse use = memory_use();
    return std::min({left_of(resource_limit(RLIMIT_AS), use.mapped), left_of(resource_limit(RLIMIT_DATA), use.data),
                     left_of(std::min(physical_memory_bytes(), cgroup_limit()), use.resident)});
}

bool mappings_limited() {
    return resource_limit(RLIMIT_AS) != static_cast<size_t>(-1) || resource_limit(RLIMIT_DATA) != static_cast<size_t>(-1);
}

void require_memory(size_t count, size_t item_size) {
    if (item_size != 0 && count > memory_limit_bytes() / item_size) throw std::bad_alloc();
}

}  // namespace kestrin
