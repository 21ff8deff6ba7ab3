// The dotted standard modules (`string.split(...)`, `math.floor(...)`, ...), reached
// through a method call whose receiver names no variable.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtins/builtins.h"

namespace kestrin {

// Runs `module.function(args)`; no value when the module or the function is unknown
// or does not handle these arguments.
std::optional<Value> call_stdlib(std::string_view module, std::string_view function, Args args);

// Every module function as "module.function", module by module.
std::vector<std::string> stdlib_function_names();

}  // namespace kestrin
