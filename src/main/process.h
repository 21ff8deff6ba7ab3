// The whole process: runs the command line on a thread with a large stack.
#pragma once

namespace kestrin {

// Runs the job the process arguments ask for and returns the exit code.
int run_process(int argc, char** argv);

}  // namespace kestrin
