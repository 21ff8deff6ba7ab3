#include "platform/terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/console_io.h"
#include "support/utf8.h"

namespace kestrin {
namespace {

// The settings standard input had before raw mode; valid while `settings_saved` holds.
// Only the interpreter's thread and the exit step (which runs on the thread that ends
// the process) touch them.
constinit termios saved_settings{};
constinit std::atomic<bool> settings_saved{false};
constinit std::atomic<bool> screen_taken{false};
constinit std::atomic<bool> exit_step_registered{false};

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

}  // namespace

std::string cursor_to(unsigned column, unsigned row) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

bool stdin_is_terminal() { return isatty(STDIN_FILENO) == 1; }

bool enter_raw_mode() {
    if (!exit_step_registered.exchange(true)) std::atexit(restore_terminal);
    if (!stdin_is_terminal()) return false;
    termios original{};
    if (settings_saved.load()) {
        original = saved_settings;  // raw mode was never left: keep the first settings
    } else if (tcgetattr(STDIN_FILENO, &original) != 0) {
        return false;
    }
    // TCSANOW, not TCSAFLUSH: what the user typed ahead stays readable.
    termios raw = raw_settings(original);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return false;
    saved_settings = original;
    settings_saved.store(true);
    return true;
}

bool leave_raw_mode() {
    if (!settings_saved.load()) return false;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings) != 0) return false;
    settings_saved.store(false);
    return true;
}

void set_screen_taken(bool taken) { screen_taken.store(taken); }

void restore_terminal() {
    if (screen_taken.exchange(false) && isatty(STDOUT_FILENO)) {
        std::string text(kLeaveAlternateScreen);
        text += kShowCursor;
        write_stdout(text);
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
