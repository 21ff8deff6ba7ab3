// Running a source text: the one path shared by the shell, `-c` and script files.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/result.h"

namespace kestrin {

// Lexes, parses and runs `text` in a fresh interpreter whose imports resolve against
// `base_dir`. Lexer, parser and runtime messages come back unchanged.
Result<void> run_source(std::string_view text, const std::filesystem::path& base_dir);

// The interactive shell on standard input; returns the process exit code.
int run_shell();

}  // namespace kestrin
