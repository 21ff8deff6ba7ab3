// File access shared by init and install, with errors worded by the operating system.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace kestrin {

// A path as messages show it; bytes that are not UTF-8 become U+FFFD.
std::string display_path(const std::filesystem::path& path);

// Whether anything is at `path`, a link counting as itself even when it dangles.
bool exists_here(const std::filesystem::path& path);

// The whole file as UTF-8 text.
Result<std::string> read_text_file(const std::filesystem::path& path);

// Creates the file, or empties an existing one, and writes `text` into it.
Result<void> write_text_file(const std::filesystem::path& path, std::string_view text);

}  // namespace kestrin
