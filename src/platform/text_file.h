// Whole-file reads and writes; every descriptor is opened close-on-exec.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace kestrin {

// The whole file as text. Fails with the system's description of the problem, or
// with "file is not valid UTF-8" when the bytes are not UTF-8.
Result<std::string> read_text_file(const std::filesystem::path& path);

// The whole file as bytes, without any check of their content.
Result<std::string> read_binary_file(const std::filesystem::path& path);

// The file's first `max_bytes` bytes, or all of it when it is shorter.
Result<std::string> read_file_start(const std::filesystem::path& path, size_t max_bytes);

// Creates or replaces the file with `bytes`; fails with the system's description.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

// Adds `bytes` at the end of the file, creating it when missing.
Result<void> append_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace kestrin
