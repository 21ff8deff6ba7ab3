// The dotted modules, one function per module; `call_stdlib` picks among them.
#pragma once

#include <optional>
#include <string_view>

#include "builtins/builtins.h"

namespace kestrin {

std::optional<Value> call_string_module(std::string_view function, Args args);
std::optional<Value> call_json_module(std::string_view function, Args args);
std::optional<Value> call_file_module(std::string_view function, Args args);
std::optional<Value> call_http_module(std::string_view function, Args args);
std::optional<Value> call_list_module(std::string_view function, Args args);
std::optional<Value> call_math_module(std::string_view function, Args args);

}  // namespace kestrin
