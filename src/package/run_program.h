// Starting an outside program directly, without a command interpreter.
#pragma once

#include <string>
#include <vector>

#include "support/result.h"

namespace kestrin {

// Starts the program `argv[0]`, looked up on PATH, with `argv` as its arguments and
// this process's standard input, output and error, and waits for it to end. Returns
// its exit code, or 128 plus the signal number when a signal ended it; fails with the
// system's description when the program cannot be started.
Result<int> run_program(const std::vector<std::string>& argv);

}  // namespace kestrin
