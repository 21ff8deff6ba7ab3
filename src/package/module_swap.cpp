#include "package/module_swap.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "package/files.h"

namespace kestrin {
namespace {

Error system_error() { return fail(std::strerror(errno)); }

Result<std::optional<std::string>> rename_into_place(int folder_fd, const std::string& fresh,
                                                     const std::string& target) {
    if (renameat(folder_fd, fresh.c_str(), folder_fd, target.c_str()) != 0) return system_error();
    return std::optional<std::string>();
}

// For a file system that cannot exchange two entries: there is a moment without the
// module, but never one with a part of it.
Result<std::optional<std::string>> move_aside_then_in(int folder_fd, const std::string& fresh,
                                                      const std::string& target) {
    // A link or a file in the module's place goes in one step.
    if (unlinkat(folder_fd, target.c_str(), 0) == 0 || errno == ENOENT)
        return rename_into_place(folder_fd, fresh, target);
    if (errno != EISDIR) return system_error();
    KS_TRY(aside, make_fresh_folder_at(folder_fd));
    // A folder renamed to the name of an empty folder replaces it.
    if (renameat(folder_fd, target.c_str(), folder_fd, aside.c_str()) != 0) {
        Error error = system_error();
        unlinkat(folder_fd, aside.c_str(), AT_REMOVEDIR);
        return error;
    }
    if (renameat(folder_fd, fresh.c_str(), folder_fd, target.c_str()) != 0) {
        Error error = system_error();
        renameat(folder_fd, aside.c_str(), folder_fd, target.c_str());
        return error;
    }
    return std::optional<std::string>(aside);
}

}  // namespace

Result<std::optional<std::string>> swap_into_place(int folder_fd, const std::string& fresh, const std::string& target) {
    if (renameat2(folder_fd, fresh.c_str(), folder_fd, target.c_str(), RENAME_EXCHANGE) == 0)
        return std::optional<std::string>(fresh);
    if (errno == ENOENT) return rename_into_place(folder_fd, fresh, target);
    if (errno == EINVAL || errno == ENOSYS) return move_aside_then_in(folder_fd, fresh, target);
    return system_error();
}

}  // namespace kestrin
