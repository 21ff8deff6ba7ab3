// Paths and folders of init and install: the path text their messages show, and the
// fresh folder a module is fetched into.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace kestrin {

// A path as messages show it; bytes that are not UTF-8 become U+FFFD.
std::string display_path(const std::filesystem::path& path);

// Creates a new, empty folder inside `parent` that did not exist before, its name
// `prefix` followed by six characters the system picks; fails with the system's error
// text.
Result<std::filesystem::path> make_fresh_folder(const std::filesystem::path& parent, std::string_view prefix);

}  // namespace kestrin
