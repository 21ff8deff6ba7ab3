// Running part of a package test in a child process: as another user, or under a
// system call filter, neither of which the test process itself may keep.
#pragma once

#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace kestrin::testing {

// Runs `body` in a forked child and gives its exit code: `body`'s result, or a text
// that says why there is none (the child was killed, or still ran after `seconds`).
inline std::string run_in_child(const std::function<int()>& body, int seconds = 60) {
    pid_t pid = fork();
    if (pid < 0) return "fork failed";
    if (pid == 0) _exit(body());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return "the child still ran after " + std::to_string(seconds) + " s";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) return std::to_string(WEXITSTATUS(status));
    return "the child ended by signal " + std::to_string(WTERMSIG(status));
}

constexpr uid_t kNobody = 65534;

// Makes the child's process a plain user's: `nobody` when it runs as root, so that
// permissions bind it; any other user is one already. False when that failed.
inline bool become_plain_user() {
    if (geteuid() != 0) return true;
    return setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0;
}

}  // namespace kestrin::testing
