// `kestrin init`: writes a fresh manifest into the project folder.
#pragma once

#include <filesystem>

#include "support/result.h"

namespace kestrin {

// The project folder: the current directory, or "." when it cannot be determined.
std::filesystem::path project_dir();

// Writes "kestrin.json" into `dir`, named after the folder, and reports it on standard
// output. Fails, writing nothing, when anything already has that name.
Result<void> init_project(const std::filesystem::path& dir);

}  // namespace kestrin
