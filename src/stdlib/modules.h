// The dotted modules, one function per module; `call_stdlib` picks among them.
#pragma once

#include <optional>
#include <string_view>

#include "builtins/builtins.h"

namespace kestrin {

std::optional<Value> call_file_module(std::string_view function, Args args);

}  // namespace kestrin
