// «kestrin build <file> [-o <output>]»: translates a script into one C file and
// compiles it into a native executable with the system's C compiler.
#pragma once

#include <string>
#include <vector>

namespace kestrin {

// `args` are the process arguments after "build". Prints progress to standard output
// and every failure to standard error; returns the process exit code (0, 1, or 2 for
// a missing input path).
int run_build_command(const std::vector<std::string>& args);

}  // namespace kestrin
