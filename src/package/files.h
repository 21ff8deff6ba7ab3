// Path helpers shared by init and install.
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

}  // namespace kestrin
