#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace kestrin {

namespace {

struct Pipe {
    int read_end = -1;
    int write_end = -1;
};

void close_fd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Whether the child has ended, without reaping it.
bool has_exited(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Appends what the pipe holds at this moment, without waiting for more.
void read_what_is_there(int fd, std::string& sink) {
    int left = 0;
    if (ioctl(fd, FIONREAD, &left) != 0) return;
    char buf[65536];
    while (left > 0) {
        ssize_t n = read(fd, buf, std::min(sizeof buf, static_cast<size_t>(left)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sink.append(buf, static_cast<size_t>(n));
        left -= static_cast<int>(n);
    }
}

// Reads both pipes together, so a child that fills one of them while we wait on the
// other cannot block, until both are closed or the child has ended. After the end,
// what the pipes hold is read and the rest left: a process the child started in the
// background may keep them open for as long as it likes.
void drain(pid_t pid, int out_fd, int err_fd, std::string& out, std::string& err) {
    // Readable once the child has ended (Linux 5.3 and later).
    int exit_fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    struct pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {exit_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open_count = 2;
    char buf[65536];
    while (open_count > 0) {
        // Without a descriptor for the child's end, look for it now and then.
        int ready = poll(fds, 3, exit_fd >= 0 ? -1 : 50);
        if (ready < 0 && errno != EINTR) break;
        for (int k = 0; k < 2 && ready > 0; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[k]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[k].fd = -1;
                --open_count;
            }
        }
        if (open_count > 0 && (exit_fd < 0 || fds[2].revents != 0) && has_exited(pid)) {
            for (int k = 0; k < 2; ++k)
                if (fds[k].fd >= 0) read_what_is_there(fds[k].fd, *sinks[k]);
            break;
        }
    }
    if (exit_fd >= 0) close(exit_fd);
}

// Waits until the child has ended, leaving it to be reaped.
void wait_until_ended(pid_t pid) {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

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
        posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attr_; }

private:
    posix_spawnattr_t attr_;
};

class FileActions {
public:
    FileActions() { posix_spawn_file_actions_init(&actions_); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_;
};

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

// Starts argv[0] with `actions` and then every descriptor above standard error closed,
// so the child gets only standard input, output and error; 0 or the error number.
int spawn(const std::vector<std::string>& argv, FileActions& actions, pid_t& pid) {
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    std::vector<char*> args = c_argv(argv);
    SpawnAttributes attributes;
    return posix_spawnp(&pid, args[0], actions.get(), attributes.get(), args.data(), environ);
}

// Starts argv[0] as `spawn` does, in a child that the system kills when the calling
// thread ends; 0 or the error number. Forked, because a spawned child cannot ask for
// that signal itself. Until exec the child only makes system calls.
int spawn_ending_with_caller(const std::vector<std::string>& argv, pid_t& pid) {
    std::optional<std::string> program =
        argv[0].find('/') == std::string::npos ? find_on_path(argv[0]) : std::optional(argv[0]);
    if (!program) return ENOENT;
    std::vector<char*> args = c_argv(argv);
    // Carries the error of a failed exec; closed by a successful one.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    const pid_t parent = getpid();
    pid = fork();
    if (pid == 0) {
        // The report moves to the first descriptor above standard error, so that
        // everything past it can be closed.
        constexpr int kReport = STDERR_FILENO + 1;
        int report_fd = report[1];
        // A parent that ended before the request was made would never send the signal.
        if (prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent &&
            (report_fd == kReport || dup3(report_fd, kReport, O_CLOEXEC) == kReport)) {
            report_fd = kReport;
            signal(SIGPIPE, SIG_DFL);
            closefrom(kReport + 1);
            execve(program->c_str(), args.data(), environ);
        }
        int err = errno;
        ssize_t ignored = write(report_fd, &err, sizeof err);
        (void)ignored;
        _exit(127);
    }
    int err = pid < 0 ? errno : 0;
    close(report[1]);
    if (pid > 0) {
        ssize_t n;
        while ((n = read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
        }
        if (n == static_cast<ssize_t>(sizeof err)) {
            wait_for(pid);
        } else {
            err = 0;
        }
    }
    close(report[0]);
    return err;
}

// Whether `argv` names a program and every argument can reach it whole: a NUL byte
// would cut an argument short, so that something other than what was asked would run.
bool can_pass(const std::vector<std::string>& argv) {
    if (argv.empty()) return false;
    for (const std::string& a : argv)
        if (a.find('\0') != std::string::npos) return false;
    return true;
}

bool is_executable_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

Result<ProgramOutput> run_program(const std::vector<std::string>& argv) {
    if (!can_pass(argv)) return fail(std::strerror(EINVAL));
    Pipe out, err;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return fail(std::strerror(errno));
    out = {fds[0], fds[1]};
    if (pipe2(fds, O_CLOEXEC) != 0) {
        int saved = errno;
        close_fd(out.read_end);
        close_fd(out.write_end);
        return fail(std::strerror(saved));
    }
    err = {fds[0], fds[1]};

    FileActions actions;
    posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(actions.get(), out.write_end, 1);
    posix_spawn_file_actions_adddup2(actions.get(), err.write_end, 2);
    pid_t pid = 0;
    int rc = spawn(argv, actions, pid);
    close_fd(out.write_end);
    close_fd(err.write_end);
    if (rc != 0) {
        close_fd(out.read_end);
        close_fd(err.read_end);
        return fail(std::strerror(rc));
    }

    ProgramOutput result;
    drain(pid, out.read_end, err.read_end, result.out, result.err);
    close_fd(out.read_end);
    close_fd(err.read_end);
    result.exit_code = wait_for(pid);
    return result;
}

void SignalRelay::pass_on(int signal) {
    signal_.store(signal);
    if (pid_t child = child_.load(); child > 0) kill(child, signal);
}

void SignalRelay::started(pid_t child) {
    child_.store(child);
    if (int signal = signal_.load(); signal != 0) kill(child, signal);
}

void SignalRelay::ended() { child_.store(0); }

Result<int> run_program_attached(const std::vector<std::string>& argv, SignalRelay* relay, ChildLifetime lifetime) {
    if (!can_pass(argv)) return fail(std::strerror(EINVAL));
    FileActions actions;
    pid_t pid = 0;
    int rc = lifetime == ChildLifetime::EndsWithThisProcess ? spawn_ending_with_caller(argv, pid)
                                                            : spawn(argv, actions, pid);
    if (rc != 0) return fail(std::strerror(rc));
    if (relay) {
        relay->started(pid);
        wait_until_ended(pid);
        relay->ended();
    }
    int code = wait_for(pid);
    if (code < 0) return fail(std::strerror(errno));
    return code;
}

std::optional<std::string> find_on_path(std::string_view name) {
    const char* env = std::getenv("PATH");
    std::string_view dirs = env ? env : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        size_t colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        if (dir.empty()) dir = ".";  // an empty entry means the current folder
        std::string candidate = dir + "/" + std::string(name);
        if (is_executable_file(candidate)) return candidate;
        if (colon == std::string_view::npos) return std::nullopt;
        dirs.remove_prefix(colon + 1);
    }
}

}  // namespace kestrin
