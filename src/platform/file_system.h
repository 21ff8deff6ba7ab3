// Paths and directories: existence, removal, listing and creation.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin {

// A script's path text as a platform path; no value when it holds a NUL byte, which
// the system would take as the end of a shorter, different path.
std::optional<std::filesystem::path> to_platform_path(std::string_view text);

// Whether the path's metadata can be read, links followed.
bool path_exists(const std::filesystem::path& path);

// Whether anything is at `path`, a link counting as itself even when it dangles.
bool exists_here(const std::filesystem::path& path);

// Removes a file (or a link); never a directory.
bool remove_file(const std::filesystem::path& path);

// The names of the directory's entries, without "." and "..", as the system gives
// them (bytes, not checked as UTF-8); no value when it cannot be opened.
std::optional<std::vector<std::string>> list_directory(const std::filesystem::path& path);

// Creates the directory with every missing parent; true when it exists afterwards as
// a directory.
bool make_directories(const std::filesystem::path& path);

}  // namespace kestrin
