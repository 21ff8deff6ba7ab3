// Standard streams without hidden buffers: every write goes out at once, in one
// `write` where the system allows it, so output reaches a pipe in the order it was
// made, interleaved correctly with standard error and child processes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrin {

// Writes all of `text`; false when the stream is closed or broken. A write to standard
// output whose reader has gone ends the process quietly with exit code 1.
bool write_stdout(std::string_view text);
bool write_stderr(std::string_view text);
// Like `write_stdout`, but a reader that has gone is a failure like any other (errno
// tells which), for a job that must finish its work all the same.
bool write_stdout_or_fail(std::string_view text);

// One line of standard input including its line feed (the last line may lack one).
// Empty at the end of input; no value on a read error; Interrupted when Ctrl-C came
// while waiting (see interrupt.h), the part of the line read so far dropped. Shared by
// the shell and the `input` builtin, so neither loses what the other has buffered.
enum class LineStatus { Ok, End, Error, Interrupted };
LineStatus read_stdin_line(std::string& line);

// The same buffer, for readers that take single bytes without waiting for a line (the
// key reader): what they leave stays for the next key or line.

// The bytes read from standard input that nobody has taken yet.
std::string_view stdin_pending();
// Drops the first `count` pending bytes (at most all of them).
void take_stdin(size_t count);
// Appends what standard input holds to the pending bytes, waiting up to `wait_millis`
// for something to come (0: not at all); false when nothing was read (nothing came in
// time, end of input, an error, a full buffer).
bool read_stdin_ready(int wait_millis = 0);

}  // namespace kestrin
