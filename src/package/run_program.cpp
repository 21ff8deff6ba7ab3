/*
 * Runs an outside program with posix_spawnp and waits for it, folding the way it ended into a
 * single exit code. SpawnAttributes sets up the child's signal defaults, and its constructor and
 * destructor pair the init and destroy calls. wait_for reaps the child and maps a death by signal
 * to 128 plus the signal number. run_program builds the null-terminated argument array and joins
 * these two steps.
 */
#include "package/run_program.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>

// The child is given this process's environment through this global.
extern char** environ;

namespace kestrin {
namespace {

// The child gets SIGPIPE back at its default action: this process ignores it, and an
// ignored signal would otherwise stay ignored across exec.
class SpawnAttributes {
public:
    SpawnAttributes() {
        posix_spawnattr_init(&attr_);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attr_, &defaults);
        // setsigdefault takes effect only when POSIX_SPAWN_SETSIGDEF is also set in the flags.
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

Result<int> wait_for(pid_t pid) {
    int status = 0;
    // A signal caught during the wait makes waitpid fail with EINTR, so the call is retried rather
    // than reported as an error.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return fail(std::generic_category().message(errno));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Example: a child killed by SIGTERM (15) gives 143.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    // Any other status falls back to 1.
    return 1;
}

}  // namespace

Result<int> run_program(const std::vector<std::string>& argv) {
    if (argv.empty()) return fail(std::generic_category().message(EINVAL));
    std::vector<char*> args;
    // posix_spawnp takes non-const pointers. The strings stay owned by `argv`, which outlives the
    // spawn.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    SpawnAttributes attributes;
    pid_t pid = 0;
    // posix_spawnp returns its error number rather than setting errno, so `err` is what gets
    // turned into text.
    int err = posix_spawnp(&pid, args[0], nullptr, attributes.get(), args.data(), environ);
    if (err != 0) return fail(std::generic_category().message(err));
    return wait_for(pid);
}

}  // namespace kestrin
