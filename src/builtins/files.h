// The file builtins, also reached as the functions of the `file` module: both names
// run the same code, so `read_file(p)` and `file.read(p)` can never disagree.
#pragma once

#include "builtins/builtins.h"

namespace kestrin {

std::optional<Value> builtin_read_file(Args args);
std::optional<Value> builtin_write_file(Args args);
std::optional<Value> builtin_append_file(Args args);
std::optional<Value> builtin_file_exists(Args args);
std::optional<Value> builtin_delete_file(Args args);

}  // namespace kestrin
