#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <span>

#include "platform/console_io.h"
#include "platform/interrupt.h"
#include "platform/key_decoding.h"

namespace kestrin {
namespace {

// The settings standard input had before raw mode; valid while `settings_saved` or
// `settings_lent` holds. `enter_raw_mode` writes them only while neither does, so the
// exit step and the signal handlers, on whatever thread, read them whole.
constinit termios saved_settings{};
constinit std::atomic<bool> settings_saved{false};
constinit std::atomic<bool> screen_taken{false};
// Raw mode and the screen given back for a stop, to be taken again when the process is
// continued in the foreground.
constinit std::atomic<bool> settings_lent{false};
constinit std::atomic<bool> screen_lent{false};
// Whether SIGTTOU keeps its default action for the terminal's own use: then a change of
// the settings from the background stops the process until it is in the foreground.
constinit std::atomic<bool> background_change_stops{false};
constinit std::atomic<bool> exit_step_registered{false};
// The thread that first entered raw mode: the interpreter's, the one that draws.
constinit std::atomic<pid_t> drawing_thread{0};
// The terminal the program draws on, whose foreground it needs to take the terminal:
// standard output when that is a terminal, else standard input (a game whose output
// goes through a pipe to the terminal); -1 for none. Set with the signal handlers.
constinit std::atomic<int> drawn_terminal{-1};
// This process's group, which no one can change once the program runs: only the
// process itself could, and it does not.
constinit std::atomic<pid_t> own_group{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "the signal handlers read these");

// How long a key stroke whose first bytes have come may wait for the rest: far longer
// than a terminal or a network connection takes between the parts of one stroke, far
// shorter than a person takes between two.
constexpr std::chrono::milliseconds kRestOfKeyWait{50};

// Signals whose default action ends the process and that reach a raw terminal from
// outside: `kill`, the terminal closing, an interrupt or a quit sent by another
// program (Ctrl-C typed in raw mode is only a key).
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
// Signals whose default action stops the process: `kill -TSTP` or a shell's stop, and
// the terminal's stop of a background job that reads or changes it (Ctrl-Z typed in
// raw mode is only a key). SIGSTOP cannot be caught; the continue after it sets raw
// mode again all the same.
constexpr int kStopSignals[] = {SIGTSTP, SIGTTIN, SIGTTOU};
constexpr int kContinueSignals[] = {SIGCONT};

sigset_t signal_set(std::initializer_list<std::span<const int>> groups) {
    sigset_t set;
    sigemptyset(&set);
    for (std::span<const int> group : groups)
        for (int s : group) sigaddset(&set, s);
    return set;
}

sigset_t ending_signals() { return signal_set({kEndingSignals}); }
sigset_t job_control_signals() { return signal_set({kStopSignals, kContinueSignals}); }

// Changes this thread's blocked signals by `how` while it lives.
class SignalMaskChange {
  public:
    SignalMaskChange(int how, const sigset_t& signals) { pthread_sigmask(how, &signals, &before_); }
    ~SignalMaskChange() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    SignalMaskChange(const SignalMaskChange&) = delete;
    SignalMaskChange& operator=(const SignalMaskChange&) = delete;

  private:
    sigset_t before_{};
};

// Holds off the stop and continue signals while the terminal and its record change
// together, so that their handler, which runs on this (the drawing) thread, never finds
// one changed without the other.
struct StopsHeld : SignalMaskChange {
    StopsHeld() : SignalMaskChange(SIG_BLOCK, job_control_signals()) {}
};

// SIGTTOU at its default action and unblocked while it lives, so that a change of the
// terminal's settings from the background stops the process instead of going through.
// Set up and put back in the order that never lets our handler see the signal.
class BackgroundChangeStops {
  public:
    BackgroundChangeStops() {
        struct sigaction default_action {};
        default_action.sa_handler = SIG_DFL;
        sigemptyset(&default_action.sa_mask);
        sigaction(SIGTTOU, &default_action, &ours_);
        sigset_t output = signal_set({kTerminalOutput});
        pthread_sigmask(SIG_UNBLOCK, &output, &before_);
    }
    ~BackgroundChangeStops() {
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
        sigaction(SIGTTOU, &ours_, nullptr);
    }
    BackgroundChangeStops(const BackgroundChangeStops&) = delete;
    BackgroundChangeStops& operator=(const BackgroundChangeStops&) = delete;

  private:
    static constexpr int kTerminalOutput[] = {SIGTTOU};
    struct sigaction ours_ {};
    sigset_t before_{};
};

// tcgetattr, unlike isatty, is on the list of async-signal-safe calls.
bool is_terminal(int fd) {
    termios t{};
    return tcgetattr(fd, &t) == 0;
}

termios raw_settings(termios t) {
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return t;
}

std::optional<TerminalSize> size_of(int fd) {
    winsize ws{};
    if (fd < 0 || ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) return std::nullopt;
    return TerminalSize{ws.ws_col, ws.ws_row};
}

// Whether standard output takes more bytes within a second: an output that reads
// nothing any more must not keep an ending process waiting for ever.
bool stdout_takes_bytes() {
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    return poll(&out, 1, 1000) == 1 && (out.revents & POLLOUT) != 0;
}

// One write of a constant screen sequence to standard output, where the sequences that
// took the screen went, whatever it is (a terminal, or a pipe to a program that shows
// it): a failure is ignored, as there is nobody to tell.
void write_screen_sequence(std::string_view sequence) {
    if (stdout_takes_bytes()) {
        [[maybe_unused]] ssize_t written = ::write(STDOUT_FILENO, sequence.data(), sequence.size());
    }
}

bool set_settings(int fd, const termios& settings) {
    int result;
    do result = tcsetattr(fd, TCSANOW, &settings);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool same_settings(const termios& a, const termios& b) {
    if (a.c_iflag != b.c_iflag || a.c_oflag != b.c_oflag || a.c_cflag != b.c_cflag || a.c_lflag != b.c_lflag)
        return false;
    for (size_t i = 0; i < NCCS; ++i)
        if (a.c_cc[i] != b.c_cc[i]) return false;
    return true;
}

// Whether the terminal still has the raw mode set here: a shell that took the terminal
// back has then put no settings of its own in its place.
bool raw_mode_still_set() {
    termios now{};
    return tcgetattr(STDIN_FILENO, &now) == 0 && same_settings(now, raw_settings(saved_settings));
}

// Whether another process group has the foreground of the terminal the program draws
// on, which is then not this process's to take. A terminal that is not the controlling
// one, and no terminal, have no foreground to lose.
bool in_background() {
    int fd = drawn_terminal.load();
    if (fd < 0) return false;
    pid_t foreground = tcgetpgrp(fd);
    return foreground != -1 && foreground != own_group.load();
}

// Whether a continue has come that this thread has not handled yet.
bool continue_pending() {
    sigset_t pending;
    return sigpending(&pending) == 0 && sigismember(&pending, SIGCONT) == 1;
}

// A signal is taken on the drawing thread, which it stops, so no frame drawn while the
// terminal is given back lands on the user's normal screen. Another thread passes it
// on and is done with it, unless the drawing thread has ended.
bool passed_to_drawing_thread(int signal_number) {
    pid_t drawer = drawing_thread.load();
    return drawer != gettid() && tgkill(getpid(), drawer, signal_number) == 0;
}

// The terminal is given back as the exit step does, and the signal ends the process
// with its default action.
void give_back_terminal_and_end(int signal_number) {
    if (passed_to_drawing_thread(signal_number)) return;
    restore_terminal();
    end_by_signal(signal_number);
}

// For a stop: gives the terminal back as the exit step does, recording what it gave
// for the continue to take again. In the background (a shell took the terminal back
// just after it continued the process, which had taken it again) the screen is given
// back all the same, but the settings only while they are still the raw mode set here:
// a shell that took the terminal back may have put its own, and those stay.
void lend_terminal() {
    bool background = in_background();
    if (screen_taken.exchange(false)) {
        screen_lent.store(true);
        write_screen_sequence(kGiveBackScreen);
    }
    if (!settings_saved.load()) return;
    if ((background && !raw_mode_still_set()) || set_settings(STDIN_FILENO, saved_settings)) {
        settings_lent.store(true);
        settings_saved.store(false);
    }
}

// Stops the process as `signal_number`'s default action does, and returns once it is
// continued. A continue that came while the terminal was being given back has undone
// the stop already: the process goes on. The ending signals are open meanwhile, so
// that `kill` of the stopped job ends it.
void stop_until_continued(int signal_number) {
    if (continue_pending()) return;
    struct sigaction ours {};
    sigaction(signal_number, nullptr, &ours);
    {
        SignalMaskChange ending_open(SIG_UNBLOCK, ending_signals());
        raise_by_default(signal_number);
    }
    sigaction(signal_number, &ours, nullptr);
}

// Waits, stopped, until this process has the foreground of the terminal it draws on;
// to be called with `BackgroundChangeStops` in force. From the background a change of
// a terminal's settings makes the terminal stop the whole job (SIGTTOU) until a shell
// brings it to the foreground, and only then goes through: so the wait is a change to
// the settings the terminal has already, and a job continued in the background takes
// nothing from the job in the foreground and waits, stopped, as any program that needs
// its terminal does. False when the terminal is not to be had: the process group is
// orphaned (no shell is left to bring it back).
bool wait_for_foreground() {
    int fd = drawn_terminal.load();
    termios current{};
    return fd < 0 || (tcgetattr(fd, &current) == 0 && set_settings(fd, current));
}

// Sets raw mode from the saved settings once this process has the foreground, when
// `settings` holds, and takes the screen, when `screen` holds; the ending signals are
// open while it waits, so that `kill` of the waiting job ends it. False, with nothing
// taken, when the foreground is not to be had: see `wait_for_foreground`, and a process
// that SIGTTOU does not stop (it was started ignoring it) does not wait, so in the
// background it takes nothing.
bool take_in_foreground(bool settings, bool screen) {
    termios raw = raw_settings(saved_settings);
    if (background_change_stops.load()) {
        BackgroundChangeStops stops;
        SignalMaskChange ending_open(SIG_UNBLOCK, ending_signals());
        if (!wait_for_foreground()) return false;
        // From the background this change stops the process too, so a shell that takes
        // the terminal back just after the wait keeps the settings it puts.
        if (settings && !set_settings(STDIN_FILENO, raw)) return false;
    } else if (in_background() || (settings && !set_settings(STDIN_FILENO, raw))) {
        return false;
    }
    if (settings) {
        settings_saved.store(true);
        settings_lent.store(false);
    }
    if (screen) {
        screen_lent.store(false);
        screen_taken.store(true);
        write_screen_sequence(kTakeScreen);
    }
    return true;
}

// After a continue: takes raw mode and the screen again once in the foreground. Raw
// mode held through the stop is set again too: SIGSTOP cannot be caught, and a
// job-control shell puts its own settings back while a job is stopped. What is still
// held in the background (after SIGSTOP) is given back first.
void take_terminal_again() {
    if (in_background()) lend_terminal();
    bool settings = settings_lent.load() || settings_saved.load();
    bool screen = screen_lent.load();
    if (settings || screen) take_in_foreground(settings, screen);
}

// The handlers of a stop and of a continue return to the code they interrupted, so
// they keep its errno.
void give_back_terminal_and_stop(int signal_number) {
    int interrupted_errno = errno;
    if (!passed_to_drawing_thread(signal_number)) {
        lend_terminal();
        stop_until_continued(signal_number);
        take_terminal_again();
    }
    errno = interrupted_errno;
}

void take_terminal_again_on_continue(int signal_number) {
    int interrupted_errno = errno;
    if (!passed_to_drawing_thread(signal_number)) take_terminal_again();
    errno = interrupted_errno;
}

// Installs `handler` for those of `signals` whose action is still the default: a
// signal the program was started to ignore (nohup) or catches itself (the shell's
// SIGINT) is left as it is. Every handler blocks all the signals handled here, so no
// two change the terminal at once.
void catch_where_default(std::span<const int> signals, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = signal_set({kEndingSignals, kStopSignals, kContinueSignals});
    action.sa_flags = flags;
    for (int s : signals) {
        struct sigaction current {};
        if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) sigaction(s, &action, nullptr);
    }
}

void catch_signals() {
    catch_where_default(kEndingSignals, give_back_terminal_and_end, 0);
    // SA_RESTART: what the drawing thread was waiting for goes on after the stop.
    catch_where_default(kStopSignals, give_back_terminal_and_stop, SA_RESTART);
    catch_where_default(kContinueSignals, take_terminal_again_on_continue, SA_RESTART);
    struct sigaction output {};
    sigaction(SIGTTOU, nullptr, &output);
    background_change_stops.store(output.sa_handler == give_back_terminal_and_stop);
}

// Before a frame or a key: a process that holds raw mode or the screen in the
// background (a shell took the terminal back just after continuing it) is treated as
// the terminal treats a background job that changes it: SIGTTOU, whose handler gives
// the terminal back, waits for the foreground and takes it again. Where SIGTTOU would
// not stop the process, the terminal lets a background job go on, and so does this.
void keep_terminal_in_foreground() {
    if (!settings_saved.load() && !screen_taken.load()) return;
    if (background_change_stops.load() && in_background()) raise(SIGTTOU);
}

}  // namespace

std::string cursor_to(unsigned column, unsigned row) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

bool stdin_is_terminal() { return is_terminal(STDIN_FILENO); }

bool enter_raw_mode() {
    if (!exit_step_registered.exchange(true)) {
        std::atexit(restore_terminal);
        drawing_thread.store(gettid());
        own_group.store(getpgrp());
        drawn_terminal.store(is_terminal(STDOUT_FILENO) ? STDOUT_FILENO
                             : stdin_is_terminal()       ? STDIN_FILENO
                                                         : -1);
        catch_signals();
    }
    if (!stdin_is_terminal()) return false;
    {
        StopsHeld held;
        settings_lent.store(false);  // a stop that could not take them again: saved anew
    }
    // Raw mode never left keeps the first settings. New ones are saved before the
    // terminal changes, so a signal that comes in between finds them.
    bool saved_now = false;
    if (!settings_saved.load()) {
        if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) return false;
        settings_saved.store(true);
        saved_now = true;
    }
    // TCSANOW, not TCSAFLUSH: what the user typed ahead stays readable.
    termios raw = raw_settings(saved_settings);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) return true;
    if (saved_now) settings_saved.store(false);
    return false;
}

bool leave_raw_mode() {
    StopsHeld held;
    settings_lent.store(false);
    if (!settings_saved.load()) return false;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings) != 0) return false;
    settings_saved.store(false);
    return true;
}

void change_screen(std::string_view sequence, bool taken) {
    StopsHeld held;
    screen_lent.store(false);
    if (taken) {
        if (background_change_stops.load()) {
            BackgroundChangeStops stops;
            wait_for_foreground();
        }
        screen_taken.store(true);  // a signal that comes before the write finds it
    }
    write_stdout(sequence);
    if (!taken) screen_taken.store(false);
}

void write_screen(std::string_view text) {
    keep_terminal_in_foreground();
    write_stdout(text);
}

void restore_terminal() {
    StopsHeld held;
    screen_lent.store(false);
    if (screen_taken.exchange(false)) write_screen_sequence(kGiveBackScreen);
    leave_raw_mode();
}

std::optional<TerminalSize> terminal_size() {
    if (auto size = size_of(STDOUT_FILENO)) return size;
    if (auto size = size_of(STDIN_FILENO)) return size;
    // O_NOCTTY: asking the size must never make it our controlling terminal.
    int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    std::optional<TerminalSize> size = size_of(tty);
    if (tty >= 0) ::close(tty);
    return size;
}

std::string read_key() {
    keep_terminal_in_foreground();
    read_stdin_ready();
    // A character or sequence that has begun gets a short wait for the rest of it.
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + kRestOfKeyWait;
    while (!stdin_pending().empty() && key_is_cut_off(stdin_pending())) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || !read_stdin_ready(static_cast<int>(left))) break;
    }
    std::string_view pending = stdin_pending();
    if (pending.empty()) return "";
    size_t used = 0;
    std::string key = decode_key(pending, used);
    take_stdin(used);
    return key;
}

}  // namespace kestrin
