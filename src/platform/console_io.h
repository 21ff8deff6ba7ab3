// Standard streams without hidden buffers: every write goes out at once, in one
// `write` where the system allows it, so output reaches a pipe in the order it was
// made, interleaved correctly with standard error and child processes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrin {

// Writes all of `text`; false when the stream is closed or broken.
bool write_stdout(std::string_view text);
bool write_stderr(std::string_view text);

// One line of standard input including its line feed (the last line may lack one).
// Empty at the end of input; no value on a read error; Interrupted when Ctrl-C came
// while waiting (see interrupt.h), the part of the line read so far dropped. Shared by
// the shell and the `input` builtin, so neither loses what the other has buffered.
enum class LineStatus { Ok, End, Error, Interrupted };
LineStatus read_stdin_line(std::string& line);

}  // namespace kestrin
