// The process's command-line arguments, kept for the `args` builtin.
#pragma once

#include <string>
#include <vector>

namespace kestrin {

void set_process_args(std::vector<std::string> args);
const std::vector<std::string>& process_args();

}  // namespace kestrin
