// The command line: picks one of the eight jobs from the first argument.
#pragma once

#include <string>
#include <vector>

namespace kestrin {

inline constexpr const char* kVersion = "1.1.2";

// Runs the job that `args` (the whole process argument list) asks for and returns
// the process exit code.
int run_command_line(const std::vector<std::string>& args);

}  // namespace kestrin
