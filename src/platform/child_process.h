// Starting another program directly (no shell) with an argument vector.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.h"

namespace kestrin {

struct ProgramOutput {
    int exit_code = 0;  // the program's exit status, or 128 + the signal that ended it
    std::string out;    // everything it wrote to standard output
    std::string err;    // everything it wrote to standard error
};

// Children receive standard input, output and error and no other descriptor.

// Runs argv[0] (a path, or a name looked up on PATH) with the arguments argv[1...],
// its standard input empty and its output captured, and waits for it to end. The
// output is what it wrote until then: a background process it left behind holding
// the pipes is not waited for. Fails with the system's error text when it cannot be
// started.
Result<ProgramOutput> run_program(const std::vector<std::string>& argv);

// Passes signals on to the program that `run_program_attached` runs, for a process
// that catches them itself: a signal sent to this process alone (kill PID) then stops
// the child too. A signal that comes while the child is being started reaches it as
// soon as it runs, and so does one that came before.
class SignalRelay {
public:
    // Safe in a signal handler.
    void pass_on(int signal);

    // Called by `run_program_attached` when the child runs and once it has ended (before
    // it is reaped, so its process id cannot name another process yet).
    void started(pid_t child);
    void ended();

private:
    std::atomic<pid_t> child_{0};
    std::atomic<int> signal_{0};
};

// Whether a child may outlive this process. One that ends with it is killed (SIGKILL)
// when this process ends in any way, SIGKILL included; the system sends that signal
// when the thread that started the child ends, so such a child is started only from a
// thread that lives as long as the child is meant to.
enum class ChildLifetime { Independent, EndsWithThisProcess };

// Runs argv[0] like `run_program`, but with this process's standard input, output
// and error, so its own output appears on the console. Returns its exit code (or 128
// + the signal that ended it); fails with the system's error text when it cannot be
// started. With a `relay`, the signals passed to it go on to the child.
Result<int> run_program_attached(const std::vector<std::string>& argv, SignalRelay* relay = nullptr,
                                 ChildLifetime lifetime = ChildLifetime::Independent);

// The path of the first executable file called `name` in the folders of PATH, as
// execvp would find it.
std::optional<std::string> find_on_path(std::string_view name);

}  // namespace kestrin
