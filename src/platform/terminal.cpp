#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <initializer_list>
#include <span>

#include "platform/console_io.h"
#include "platform/interrupt.h"
#include "support/utf8.h"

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
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the signal handlers read these");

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

// Bytes inside an escape sequence before its final byte (parameters and intermediates).
bool is_sequence_middle(unsigned char c) { return c >= 0x20 && c <= 0x3F; }
bool is_sequence_final(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// A sequence ESC '[' ... or ESC 'O' ... of at least three bytes: the arrows (whatever
// modifier parameters they carry), every other sequence is a key without a name.
std::string decode_sequence(std::string_view b, size_t& used) {
    size_t i = 2;
    while (i < b.size() && is_sequence_middle(static_cast<unsigned char>(b[i]))) ++i;
    if (i == b.size()) {  // cut off before its final byte: drop what there is
        used = i;
        return "";
    }
    if (!is_sequence_final(static_cast<unsigned char>(b[i]))) {  // broken off by another byte
        used = i;
        return "";
    }
    used = i + 1;
    switch (b[i]) {
        case 'A': return "up";
        case 'B': return "down";
        case 'C': return "right";
        case 'D': return "left";
        default: return "";
    }
}

// One whole UTF-8 character at the front of `b`; "" for a malformed one, which takes its
// lead byte and the continuation bytes that follow it.
std::string decode_character(std::string_view b, size_t& used) {
    auto lead = static_cast<unsigned char>(b[0]);
    size_t length = lead >= 0xF5 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 1;
    if (b.size() >= length && utf8::is_valid(b.substr(0, length))) {
        used = length;
        return std::string(b.substr(0, length));
    }
    used = 1;
    while (used < length && used < b.size() && (static_cast<unsigned char>(b[used]) & 0xC0) == 0x80) ++used;
    return "";
}

std::string decode_key(std::string_view b, size_t& used);

std::string decode_escape(std::string_view b, size_t& used) {
    if (b.size() >= 3 && (b[1] == '[' || b[1] == 'O')) return decode_sequence(b, used);
    // ESC before a character is that character typed with Alt.
    if (b.size() >= 2 && static_cast<unsigned char>(b[1]) >= 0x20 && b[1] != 0x7F) {
        size_t inner = 0;
        std::string key = decode_key(b.substr(1), inner);
        if (!key.empty()) {
            used = 1 + inner;
            return key;
        }
    }
    used = 1;
    return "esc";
}

// The key stroke at the front of `b` (not empty); `used` receives its length.
std::string decode_key(std::string_view b, size_t& used) {
    auto c = static_cast<unsigned char>(b[0]);
    used = 1;
    if (c == 0x1B) return decode_escape(b, used);
    if (c == '\r' || c == '\n') return "enter";
    if (c == '\t' || c == 0x08 || c == 0x7F) return "";   // Tab and the two Backspaces
    if (c >= 0x01 && c <= 0x1A) return std::string(1, static_cast<char>('a' + c - 1));  // Ctrl+letter
    if (c < 0x20) return "";
    if (c == ' ') return "space";
    if (c < 0x80) return std::string(1, static_cast<char>(c));
    return decode_character(b, used);
}

// Whether standard output takes more bytes within a second: a terminal that reads
// nothing any more must not keep an ending process waiting for ever.
bool stdout_takes_bytes() {
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    return poll(&out, 1, 1000) == 1 && (out.revents & POLLOUT) != 0;
}

// One write of a constant sequence to a terminal on standard output: a failure is
// ignored, as there is nobody to tell.
void write_to_terminal(std::string_view sequence) {
    if (is_terminal(STDOUT_FILENO) && stdout_takes_bytes()) {
        [[maybe_unused]] ssize_t written = ::write(STDOUT_FILENO, sequence.data(), sequence.size());
    }
}

bool set_settings(const termios& settings) {
    int result;
    do result = tcsetattr(STDIN_FILENO, TCSANOW, &settings);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// Whether another process group has the foreground of the terminal behind standard
// input, which is then not this process's to change. A terminal that is not the
// controlling one, and no terminal, have no foreground to lose.
bool in_background() {
    pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground != -1 && foreground != getpgrp();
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
// for the continue to take again. In the background nothing is touched: the terminal
// is the foreground job's then.
void lend_terminal() {
    if (in_background()) return;
    if (screen_taken.exchange(false)) {
        screen_lent.store(true);
        write_to_terminal(kGiveBackScreen);
    }
    if (settings_saved.load() && set_settings(saved_settings)) {
        settings_lent.store(true);
        settings_saved.store(false);
    }
}

// Stops the process as `signal_number`'s default action does, and returns once it is
// continued. The ending signals are open meanwhile, so that `kill` of the stopped job
// ends it.
void stop_until_continued(int signal_number) {
    struct sigaction ours {};
    sigaction(signal_number, nullptr, &ours);
    {
        SignalMaskChange ending_open(SIG_UNBLOCK, ending_signals());
        raise_by_default(signal_number);
    }
    sigaction(signal_number, &ours, nullptr);
}

// Sets raw mode from the saved settings once this process has the foreground of its
// terminal. From the background, a change of the settings makes the terminal stop the
// whole job (SIGTTOU) until a shell brings it to the foreground, and only then goes
// through: so a job continued in the background takes nothing from the job in the
// foreground and waits, stopped, as any program that needs its terminal does. The wait
// is a change to the settings the terminal has already, made with the ending signals
// open, so that `kill` of the waiting job ends it. False when the terminal is not to be
// had: the process group is orphaned (no shell is left to bring it back), or the
// program was started with SIGTTOU ignored and is in the background, where the
// terminal would let the change through.
bool set_raw_in_foreground() {
    termios raw = raw_settings(saved_settings);
    if (!background_change_stops.load()) return !in_background() && set_settings(raw);
    BackgroundChangeStops stops;
    termios current{};
    if (tcgetattr(STDIN_FILENO, &current) != 0) return false;
    {
        SignalMaskChange ending_open(SIG_UNBLOCK, ending_signals());
        if (!set_settings(current)) return false;
    }
    return set_settings(raw);
}

// After a continue: takes raw mode and the screen again once in the foreground. Raw
// mode held through the stop is set again too: SIGSTOP cannot be caught, and a
// job-control shell puts its own settings back while a job is stopped.
void take_terminal_again() {
    if (settings_lent.load() || settings_saved.load()) {
        if (!set_raw_in_foreground()) return;
        settings_saved.store(true);
        settings_lent.store(false);
    }
    if (screen_lent.exchange(false)) {
        screen_taken.store(true);
        write_to_terminal(kTakeScreen);
    }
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

}  // namespace

std::string cursor_to(unsigned column, unsigned row) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

bool stdin_is_terminal() { return is_terminal(STDIN_FILENO); }

bool enter_raw_mode() {
    if (!exit_step_registered.exchange(true)) {
        std::atexit(restore_terminal);
        drawing_thread.store(gettid());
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
    if (taken) screen_taken.store(true);  // a signal that comes before the write finds it
    write_stdout(sequence);
    if (!taken) screen_taken.store(false);
}

void restore_terminal() {
    StopsHeld held;
    screen_lent.store(false);
    if (screen_taken.exchange(false)) write_to_terminal(kGiveBackScreen);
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
    read_stdin_ready();
    std::string_view pending = stdin_pending();
    if (pending.empty()) return "";
    size_t used = 0;
    std::string key = decode_key(pending, used);
    take_stdin(used);
    return key;
}

}  // namespace kestrin
