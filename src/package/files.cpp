/*
 * Manages the folders of an install: private temporary folders with random names, the exclusive
 * lock that serializes installs of one project, and the removal of temporary folders whose install
 * died. A temporary folder is made with mode 0700, opened without following links, `flock`ed, then
 * checked to still sit under its name; a cleanup elsewhere skips any folder whose lock it cannot
 * take, so only abandoned folders are removed. Also reads the umask and gives folders their final
 * permission bits.
 */
#include "package/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "package/tree_removal.h"
#include "support/utf8.h"

namespace kestrin {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFreshPrefix = ".kestrin-install-";
constexpr std::string_view kFreshCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kFreshRandomLength = 6;

// Picks six characters from the 62 letters and digits, giving a 23-character name.
std::string random_fresh_name() {
    static std::random_device source;
    std::uniform_int_distribution<size_t> pick(0, kFreshCharacters.size() - 1);
    std::string name(kFreshPrefix);
    for (size_t i = 0; i < kFreshRandomLength; ++i) name += kFreshCharacters[pick(source)];
    return name;
}

// Whether `fd` is still the entry `name` of `parent_fd`. Another install may take a
// folder made a moment ago, before its lock was held, for a leftover and remove it.
bool still_named(int fd, int parent_fd, const std::string& name) {
    // Device and inode must both match; the entry is examined without following links, so a link
    // now under that name never counts as the folder.
    struct stat held, named;
    return fstat(fd, &held) == 0 && fstatat(parent_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

}  // namespace

std::string display_path(const fs::path& path) { return utf8::sanitize(path.native()); }

Descriptor open_folder_at(int parent_fd, const std::string& name) {
    return Descriptor(openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The line reads like "Umask:\t0022"; base 8 turns "0022" into 18.
mode_t current_umask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    // Without /proc the mask is read by setting it: nothing else makes files meanwhile.
    mode_t mask = umask(022);
    umask(mask);
    return mask;
}

Result<void> give_folder_mode(int fd, mode_t mode, mode_t umask) {
    // Masking with 0777 drops set-user-ID, set-group-ID and sticky bits: mode 02775 with umask 022
    // gives 0755.
    if (fchmod(fd, mode & 0777 & ~umask) != 0) return fail(std::strerror(errno));
    return {};
}

Result<std::string> make_fresh_folder_at(int parent_fd) {
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string name = random_fresh_name();
        if (mkdirat(parent_fd, name.c_str(), 0700) == 0) return name;
        // Only a name clash is retried; any other error stops at once.
        if (errno != EEXIST) return fail(std::strerror(errno));
    }
    return fail(std::strerror(EEXIST));
}

Result<FreshFolder> FreshFolder::create(const fs::path& parent, int parent_fd) {
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        KS_TRY(name, make_fresh_folder_at(parent_fd));
        Descriptor folder = open_folder_at(parent_fd, name);
        // ENOENT means a cleanup removed the folder between its making and opening, so a new name
        // is tried.
        if (!folder.valid() && errno == ENOENT) continue;
        if (!folder.valid() || flock(folder.get(), LOCK_EX) != 0) {
            int err = errno;
            unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
            return fail(std::strerror(err));
        }
        // A folder no longer under its name is dropped, its descriptor closed, and another name
        // tried.
        if (still_named(folder.get(), parent_fd, name)) return FreshFolder(parent / name, std::move(folder));
    }
    return fail(std::strerror(EEXIST));
}

Result<InstallLock> InstallLock::wait_for(const fs::path& modules) {
    Descriptor folder(open(modules.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) return fail(std::strerror(errno));
    // Blocks until the lock is free; an interrupted wait is retried.
    while (flock(folder.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return fail(std::strerror(errno));
    }
    return InstallLock(std::move(folder));
}

bool is_fresh_folder_name(std::string_view name) {
    // The form is exact: the prefix, then six characters all from the name alphabet.
    return name.size() == kFreshPrefix.size() + kFreshRandomLength && name.starts_with(kFreshPrefix) &&
           name.find_first_not_of(kFreshCharacters, kFreshPrefix.size()) == std::string_view::npos;
}

void remove_abandoned_fresh_folders(const fs::path& parent) {
    Descriptor parent_fd(open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent_fd.valid()) return;
    std::vector<std::string> candidates;
    std::error_code ec;
    // Names are gathered before any removal so the listing is not changed while it is read; a
    // listing error stops the gathering.
    for (fs::directory_iterator entries(parent, ec), end; !ec && entries != end; entries.increment(ec))
        if (is_fresh_folder_name(entries->path().filename().native()))
            candidates.push_back(entries->path().filename().native());
    for (const std::string& name : candidates) {
        Descriptor folder = open_folder_at(parent_fd.get(), name);
        // A running install holds the lock of its folder until the folder is in place.
        if (folder.valid() && flock(folder.get(), LOCK_EX | LOCK_NB) == 0) (void)remove_tree_at(parent_fd.get(), name);
    }
}

}  // namespace kestrin
