// The command line: picks one of the eight jobs from the first argument.
#pragma once

namespace kestrin {

inline constexpr const char* kVersion = "1.1.2";

// Runs the job that the process arguments ask for and returns the process exit code.
// A job that runs out of memory ends with its out-of-memory error and exit code 1.
int run_command_line(int argc, char** argv);

// The end of the job that the process arguments ask for when memory ran out before it
// could start: its out-of-memory error, written without allocating, and exit code 1.
int fail_out_of_memory(int argc, char** argv);

}  // namespace kestrin
