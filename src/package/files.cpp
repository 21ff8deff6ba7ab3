#include "package/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "support/utf8.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFreshPrefix = ".kestrin-install-";
constexpr std::string_view kFreshCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kFreshRandomLength = 6;

std::string os_error(int err) { return std::error_code(err, std::generic_category()).message(); }

std::string random_fresh_name() {
    static std::random_device source;
    std::uniform_int_distribution<size_t> pick(0, kFreshCharacters.size() - 1);
    std::string name(kFreshPrefix);
    for (size_t i = 0; i < kFreshRandomLength; ++i) name += kFreshCharacters[pick(source)];
    return name;
}

// The folder at `path` itself, never one a link names; -1 when it cannot be opened.
int open_folder(const fs::path& path) { return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); }

// Whether `fd` is still the folder at `path`. Another install may take a folder made
// a moment ago, before its lock was held, for a leftover and remove it.
bool still_named(int fd, const fs::path& path) {
    struct stat held, named;
    return fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

std::string display_path(const fs::path& path) { return utf8::sanitize(path.native()); }

Result<FreshFolder> FreshFolder::create(const fs::path& parent) {
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        fs::path path = parent / random_fresh_name();
        // Not mkdtemp: its folders get mode 0700, not the one the user's umask gives.
        if (mkdir(path.c_str(), 0777) != 0) {
            if (errno == EEXIST) continue;
            return fail(os_error(errno));
        }
        int fd = open_folder(path);
        if (fd < 0 && errno == ENOENT) continue;
        if (fd < 0 || flock(fd, LOCK_EX) != 0) {
            int err = errno;
            if (fd >= 0) close(fd);
            rmdir(path.c_str());
            return fail(os_error(err));
        }
        if (still_named(fd, path)) return FreshFolder(std::move(path), fd);
        close(fd);
    }
    return fail(os_error(EEXIST));
}

FreshFolder::FreshFolder(FreshFolder&& other) noexcept
    : path_(std::move(other.path_)), locked_fd_(std::exchange(other.locked_fd_, -1)) {}

FreshFolder::~FreshFolder() {
    if (locked_fd_ >= 0) close(locked_fd_);
}

Result<InstallLock> InstallLock::wait_for(const fs::path& modules) {
    int fd = open(modules.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(os_error(errno));
    while (flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        int err = errno;
        close(fd);
        return fail(os_error(err));
    }
    return InstallLock(fd);
}

InstallLock::~InstallLock() {
    if (locked_fd_ >= 0) close(locked_fd_);
}

bool is_fresh_folder_name(std::string_view name) {
    return name.size() == kFreshPrefix.size() + kFreshRandomLength && name.starts_with(kFreshPrefix) &&
           name.find_first_not_of(kFreshCharacters, kFreshPrefix.size()) == std::string_view::npos;
}

void remove_abandoned_fresh_folders(const fs::path& parent) {
    std::vector<fs::path> candidates;
    std::error_code ec;
    for (fs::directory_iterator entries(parent, ec), end; !ec && entries != end; entries.increment(ec))
        if (is_fresh_folder_name(entries->path().filename().native())) candidates.push_back(entries->path());
    for (const fs::path& path : candidates) {
        int fd = open_folder(path);
        if (fd < 0) continue;
        // A running install holds the lock of its folder until the folder is in place.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) fs::remove_all(path, ec);
        close(fd);
    }
}

}  // namespace kestrin
