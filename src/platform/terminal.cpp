#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/console_io.h"
#include "platform/interrupt.h"
#include "support/utf8.h"

namespace kestrin {
namespace {

// The settings standard input had before raw mode; valid while `settings_saved` holds.
// The interpreter's thread writes them only while `settings_saved` is false, so the
// exit step and the handler of an ending signal, on whatever thread, read them whole.
constinit termios saved_settings{};
constinit std::atomic<bool> settings_saved{false};
constinit std::atomic<bool> screen_taken{false};
constinit std::atomic<bool> exit_step_registered{false};
// The thread that first entered raw mode: the interpreter's, the one that draws.
constinit std::atomic<pid_t> drawing_thread{0};
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the signal handler reads these");

// Signals whose default action ends the process and that reach a raw terminal from
// outside: `kill`, the terminal closing, an interrupt or a quit sent by another
// program (Ctrl-C typed in raw mode is only a key).
constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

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

// The signal is taken on the drawing thread, which it stops, so no frame drawn after
// the screen is given back lands on the user's normal screen; another thread passes
// it on (unless the drawing thread has ended). Then the terminal is given back as the
// exit step does, and the signal ends the process with its default action.
void give_back_terminal_and_end(int signal_number) {
    pid_t drawer = drawing_thread.load();
    if (drawer != gettid() && tgkill(getpid(), drawer, signal_number) == 0) return;
    restore_terminal();
    end_by_signal(signal_number);
}

// One handler for all ending signals, with all of them blocked while it runs, so two
// never give the terminal back at once. A signal the process was started to ignore
// (nohup) stays ignored.
void catch_ending_signals() {
    struct sigaction action {};
    action.sa_handler = give_back_terminal_and_end;
    sigemptyset(&action.sa_mask);
    for (int s : kEndingSignals) sigaddset(&action.sa_mask, s);
    for (int s : kEndingSignals) {
        struct sigaction current {};
        if (sigaction(s, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) sigaction(s, &action, nullptr);
    }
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
        catch_ending_signals();
    }
    if (!stdin_is_terminal()) return false;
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
    if (!settings_saved.load()) return false;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings) != 0) return false;
    settings_saved.store(false);
    return true;
}

void set_screen_taken(bool taken) { screen_taken.store(taken); }

void restore_terminal() {
    // One write of a constant: a failure is ignored, as there is nobody left to tell.
    if (screen_taken.exchange(false) && is_terminal(STDOUT_FILENO) && stdout_takes_bytes()) {
        [[maybe_unused]] ssize_t written = ::write(STDOUT_FILENO, kGiveBackScreen.data(), kGiveBackScreen.size());
    }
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
