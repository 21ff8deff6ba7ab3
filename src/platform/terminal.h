// The terminal on Linux: raw mode on standard input through termios, the escape
// sequences that move the cursor and switch screens, the terminal given back and taken
// again around stops and ends, the window size, and single key strokes read without
// waiting.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrin {

inline constexpr std::string_view kClearScreen = "\x1b[2J";
// Enters the alternate screen, then hides the cursor.
inline constexpr std::string_view kTakeScreen = "\x1b[?1049h\x1b[?25l";
// Leaves the alternate screen, then shows the cursor. Both are one constant, so the
// exit step and the handlers of a stop write them without building a text.
inline constexpr std::string_view kGiveBackScreen = "\x1b[?1049l\x1b[?25h";

// The sequence that puts the cursor at `column` and `row`, both counted from 0.
std::string cursor_to(unsigned column, unsigned row);

// Whether standard input is a terminal (and key strokes can be read from it).
bool stdin_is_terminal();

// Raw mode: key strokes arrive one by one, unechoed, with the interrupt, suspend, flow
// control and literal-next keys delivered as plain bytes and CR left as CR. Output
// processing stays on, so a line feed still returns the carriage.
// The first call also registers a step that runs when the process exits: it puts back
// the saved settings, and the screen when it is taken (`change_screen`), so a script
// that ends, fails or exits without leaving raw mode does not leave the user's terminal
// unusable. The same step runs when SIGHUP, SIGINT, SIGQUIT or SIGTERM arrives, and then
// the signal ends the process as it would have without it. SIGTSTP, SIGTTIN and SIGTTOU
// give the terminal back the same way and then stop the process; once it is continued
// in the foreground, raw mode and the screen are taken again, and continued in the
// background it waits, stopped, until a shell brings it to the foreground (as a program
// does that needs its terminal). A signal the process was started ignoring, or catches
// itself (the shell's SIGINT), is left alone.
// The foreground is that of the terminal the program draws on: standard output when it
// is a terminal, else standard input.
// False when standard input is no terminal or the settings cannot be changed.
bool enter_raw_mode();

// Puts back the settings saved by `enter_raw_mode`. Without saved settings (raw mode
// was never entered, or has been left) nothing changes and the answer is false.
bool leave_raw_mode();

// Writes `sequence` to standard output, which takes the alternate screen with a hidden
// cursor when `taken` holds and gives it back otherwise, and records which for the exit
// step and for stops, in one step that no stop or continue comes between. The screen is
// taken only in the foreground: from the background the process first waits, stopped,
// as for raw mode.
void change_screen(std::string_view sequence, bool taken);

// Writes a frame (text, cursor moves, a cleared screen) to standard output. A process
// that holds raw mode or the screen but has lost the foreground (a shell took the
// terminal back just after continuing it) first gives them back and waits, stopped,
// until it is in the foreground again, as a program the terminal stops for its output.
void write_screen(std::string_view text);

// The exit step: leaves the alternate screen and shows the cursor when the screen is
// taken, writing to standard output as `change_screen` did, then leaves raw mode. A run
// that ends with a message calls it first, so the message lands on the normal screen and
// stays there. It waits at most a second for an output that takes nothing, and is
// async-signal-safe: it only changes atomic flags and calls pthread_sigmask, tcgetattr,
// poll, write and tcsetattr.
void restore_terminal();

struct TerminalSize {
    int columns = 0;
    int rows = 0;
};

// The size of the terminal behind standard output, standard input or /dev/tty, the
// first that reports one; no value when none of them reports a size without a zero.
std::optional<TerminalSize> terminal_size();

// The next key stroke waiting on standard input, without waiting for one, as a key
// name: "enter", "left", "right", "up", "down", "esc", "space", a character, or "" for
// any other key and when nothing is waiting. The bytes already buffered come first,
// then whatever the terminal holds; exactly one stroke's bytes are taken and the rest
// stays buffered. A character or escape sequence whose first bytes have come gets a
// short, bounded wait for the rest, so one that the terminal delivers in parts is read
// whole; a lone Escape is "esc" after that wait. Like `write_screen`, it first gives the
// terminal back and waits when the process has lost the foreground.
std::string read_key();

}  // namespace kestrin
