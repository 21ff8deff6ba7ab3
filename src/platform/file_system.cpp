/*
 * Thin wrappers over POSIX calls and std::filesystem that report their results as a bool or an
 * optional.
 */
#include "platform/file_system.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace kestrin {

std::optional<std::filesystem::path> to_platform_path(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    return std::filesystem::path(text);
}

bool path_exists(const std::filesystem::path& path) {
    struct stat st;
    // stat follows links, so a link to nothing counts as absent here; `exists_here` uses lstat
    // instead.
    return ::stat(path.c_str(), &st) == 0;
}

bool exists_here(const std::filesystem::path& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool remove_file(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0; }

std::optional<std::vector<std::string>> list_directory(const std::filesystem::path& path) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

bool make_directories(const std::filesystem::path& path) {
    std::error_code ec;
    // Errors are ignored and the result comes from checking afterwards: a directory that already
    // existed gives true, and a file in its place gives false.
    std::filesystem::create_directories(path, ec);
    return std::filesystem::is_directory(path, ec);
}

}  // namespace kestrin
