#include "package/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>


namespace kestrin {
namespace {

using OpenFolder = std::unique_ptr<DIR, int (*)(DIR*)>;

// The names in a folder, read in full before any is removed: a listing that goes on
// while its folder changes may skip entries.
Result<std::vector<std::string>> entry_names(DIR* folder) {
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(folder);
        if (!entry) break;
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    if (errno != 0) return fail(std::strerror(errno));
    return names;
}

bool removed_or_gone(int result) { return result == 0 || errno == ENOENT; }

}  // namespace

Result<void> remove_tree_at(int parent_fd, const std::string& name) {
    // Anything but a folder goes in one step, a link as the link.
    if (removed_or_gone(unlinkat(parent_fd, name.c_str(), 0))) return {};
    if (errno != EISDIR) return fail(std::strerror(errno));
    int fd = openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) return {};
    if (fd < 0) return fail(std::strerror(errno));
    OpenFolder folder(fdopendir(fd), closedir);
    if (!folder) {
        int err = errno;
        close(fd);
        return fail(std::strerror(err));
    }
    KS_TRY(names, entry_names(folder.get()));
    for (const std::string& entry : names) KS_CHECK(remove_tree_at(dirfd(folder.get()), entry));
    if (removed_or_gone(unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR))) return {};
    return fail(std::strerror(errno));
}

}  // namespace kestrin
