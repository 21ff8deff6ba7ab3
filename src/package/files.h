// Paths and folders of init and install: the path text their messages show, the
// fresh folders a module is fetched into, and the lock of the module folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "package/descriptor.h"
#include "support/result.h"

namespace kestrin {

// A path as messages show it; bytes that are not UTF-8 become U+FFFD.
std::string display_path(const std::filesystem::path& path);

// The folder `name` inside the folder open as `parent_fd` (AT_FDCWD: a path from the
// working folder) itself, never one a link names; holds nothing when it cannot be
// opened, with errno telling why.
Descriptor open_folder_at(int parent_fd, const std::string& name);

// The process's umask, read without changing it.
mode_t current_umask();

// Gives the folder open as `fd` the permission bits of `mode` less `umask`, as a new
// folder made with that mode gets them: never a set-group-ID or sticky bit. Fails with
// the system's error text.
Result<void> give_folder_mode(int fd, mode_t mode, mode_t umask);

// Makes a new, empty folder of mode 0700 named ".kestrin-install-" plus six letters or
// digits inside the folder open as `parent_fd`, under a name nothing had; gives that
// name, or fails with the system's error text.
Result<std::string> make_fresh_folder_at(int parent_fd);

// A fresh folder made by `make_fresh_folder_at`, held open and locked while the object
// lives, which tells it from a folder that an install left when it was killed. It
// stays private to its owner until its owner gives it its final mode, so nobody else
// can put anything into it while a module is fetched into it.
class FreshFolder {
public:
    // Inside the folder `parent`, open as `parent_fd`; fails with the system's error text.
    static Result<FreshFolder> create(const std::filesystem::path& parent, int parent_fd);

    const std::filesystem::path& path() const { return path_; }
    std::string name() const { return path_.filename().native(); }
    // The folder itself, wherever its name goes.
    int fd() const { return locked_.get(); }

private:
    FreshFolder(std::filesystem::path path, Descriptor locked) : path_(std::move(path)), locked_(std::move(locked)) {}

    std::filesystem::path path_;
    Descriptor locked_;
};

// The lock that keeps two installs in one project apart: an exclusive lock on the
// module folder (a link to a folder counts as that folder), held while the object
// lives. A second install waits for it until the first has ended.
class InstallLock {
public:
    // Waits for the lock; fails with the system's error text.
    static Result<InstallLock> wait_for(const std::filesystem::path& modules);

    // The module folder, open.
    int folder_fd() const { return locked_.get(); }

private:
    explicit InstallLock(Descriptor locked) : locked_(std::move(locked)) {}

    Descriptor locked_;
};

// Whether `name` has the form of a fresh folder's name; such a name is never a module.
bool is_fresh_folder_name(std::string_view name);

// Removes every fresh folder inside `parent` that no running install holds, with all
// it contains; one that cannot be removed is left.
void remove_abandoned_fresh_folders(const std::filesystem::path& parent);

}  // namespace kestrin
