// Paths and folders of init and install: the path text their messages show, and the
// fresh folders a module is fetched into.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "support/result.h"

namespace kestrin {

// A path as messages show it; bytes that are not UTF-8 become U+FFFD.
std::string display_path(const std::filesystem::path& path);

// A new, empty folder ".kestrin-install-" plus six letters or digits inside a parent
// folder, made like any other new folder (its mode is 0777 less the umask, or what a
// default ACL gives). The object holds a lock on it while it lives, which tells it
// from a folder that an install left when it was killed.
class FreshFolder {
public:
    // Fails with the system's error text.
    static Result<FreshFolder> create(const std::filesystem::path& parent);

    FreshFolder(FreshFolder&& other) noexcept;
    FreshFolder& operator=(FreshFolder&&) = delete;
    ~FreshFolder();  // releases the lock; the folder stays

    const std::filesystem::path& path() const { return path_; }

private:
    FreshFolder(std::filesystem::path path, int locked_fd) : path_(std::move(path)), locked_fd_(locked_fd) {}

    std::filesystem::path path_;
    int locked_fd_;
};

// The lock that keeps two installs in one project apart: an exclusive lock on the
// module folder (a link to a folder counts as that folder), held while the object
// lives. A second install waits for it until the first has ended.
class InstallLock {
public:
    // Waits for the lock; fails with the system's error text.
    static Result<InstallLock> wait_for(const std::filesystem::path& modules);

    InstallLock(InstallLock&& other) noexcept : locked_fd_(std::exchange(other.locked_fd_, -1)) {}
    InstallLock& operator=(InstallLock&&) = delete;
    ~InstallLock();

private:
    explicit InstallLock(int locked_fd) : locked_fd_(locked_fd) {}

    int locked_fd_;
};

// Whether `name` has the form of a fresh folder's name; such a name is never a module.
bool is_fresh_folder_name(std::string_view name);

// Removes every fresh folder inside `parent` that no running install holds, with all
// it contains; one that cannot be removed is left.
void remove_abandoned_fresh_folders(const std::filesystem::path& parent);

}  // namespace kestrin
