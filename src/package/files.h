// The path text that init's and install's messages show.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

namespace kestrin {

// A path as messages show it; bytes that are not UTF-8 become U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace kestrin
