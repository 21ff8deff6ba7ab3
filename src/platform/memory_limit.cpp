#include "platform/memory_limit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <new>

namespace kestrin {
namespace {

constexpr size_t kNoLimit = static_cast<size_t>(-1);

size_t physical_memory_bytes() {
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return kNoLimit;  // unknown: no limit
    return static_cast<size_t>(pages) * static_cast<size_t>(page_size);
}

size_t resource_limit(int resource) {
    rlimit r{};
    if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return kNoLimit;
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

// A control-group hierarchy: where it is mounted below the root folder, and the file
// in each group's folder that holds the group's memory limit.
struct Hierarchy {
    const char* mount;
    const char* limit_file;
};
constexpr Hierarchy kUnified{"sys/fs/cgroup", "memory.max"};                           // cgroup v2
constexpr Hierarchy kMemoryController{"sys/fs/cgroup/memory", "memory.limit_in_bytes"};  // cgroup v1

// The number a limit file holds; none for "max" (v2's no limit) or a missing file.
// v1 writes its no limit as a number far beyond any memory, which the least of the
// limits passes over.
size_t limit_in(const char* path) {
    char buffer[64];
    std::string_view text = read_small_file(path, buffer);
    size_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec != std::errc() || end == text.data() ? kNoLimit : value;
}

// The least limit of `group` ("/a/b", as /proc/self/cgroup names it) and of every
// group above it up to the hierarchy's root, whose limits bind its members too. Inside
// a container the group's own folder may be missing: the container sees its group as
// the root. Paths are put together in a buffer, since this runs before the process
// has any room to spare for allocations.
size_t least_limit_along(std::string_view root, const Hierarchy& hierarchy, std::string_view group) {
    size_t least = kNoLimit;
    for (;;) {
        char path[4096];
        int n = std::snprintf(path, sizeof path, "%.*s/%s%.*s/%s", static_cast<int>(root.size()), root.data(),
                              hierarchy.mount, static_cast<int>(group.size()), group.data(), hierarchy.limit_file);
        if (n > 0 && static_cast<size_t>(n) < sizeof path) least = std::min(least, limit_in(path));
        size_t slash = group.rfind('/');
        if (slash == std::string_view::npos || group.size() <= 1) return least;
        group = group.substr(0, slash);
    }
}

// True when the comma-separated `list` has `item`.
bool lists(std::string_view list, std::string_view item) {
    while (!list.empty()) {
        size_t comma = list.find(',');
        if (list.substr(0, comma) == item) return true;
        if (comma == std::string_view::npos) return false;
        list.remove_prefix(comma + 1);
    }
    return false;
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

size_t control_group_limit_bytes(std::string_view root) {
    // Each line of /proc/self/cgroup is "ID:CONTROLLERS:GROUP"; cgroup v2's has ID 0
    // and no controllers. A hierarchy the file does not name is read at its root.
    std::string_view unified_group = "/";
    std::string_view memory_group = "/";
    char path[4096];
    int n = std::snprintf(path, sizeof path, "%.*s/proc/self/cgroup", static_cast<int>(root.size()), root.data());
    char buffer[4096];
    std::string_view text = n > 0 && static_cast<size_t>(n) < sizeof path ? read_small_file(path, buffer)
                                                                          : std::string_view();
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        size_t first = line.find(':');
        size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        std::string_view controllers = line.substr(first + 1, second - first - 1);
        std::string_view group = line.substr(second + 1);
        if (line.substr(0, first) == "0" && controllers.empty()) unified_group = group;
        if (lists(controllers, "memory")) memory_group = group;
    }
    return std::min(least_limit_along(root, kUnified, unified_group),
                    least_limit_along(root, kMemoryController, memory_group));
}

size_t memory_limit_bytes() {
    static const size_t limit = std::min({physical_memory_bytes(), resource_limit(RLIMIT_AS),
                                          resource_limit(RLIMIT_DATA), control_group_limit_bytes("/")});
    return limit;
}

size_t memory_left_bytes() {
    MemoryUse use = memory_use();
    return std::min({left_of(resource_limit(RLIMIT_AS), use.mapped), left_of(resource_limit(RLIMIT_DATA), use.data),
                     left_of(std::min(physical_memory_bytes(), control_group_limit_bytes("/")), use.resident)});
}

bool mappings_limited() {
    return resource_limit(RLIMIT_AS) != kNoLimit || resource_limit(RLIMIT_DATA) != kNoLimit;
}

void require_memory(size_t count, size_t item_size) {
    if (item_size != 0 && count > memory_limit_bytes() / item_size) throw std::bad_alloc();
}

}  // namespace kestrin
