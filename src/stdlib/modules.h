// The dotted modules: each one is a table of its functions, which `call_stdlib`
// searches by name.
#pragma once

#include <span>
#include <string_view>

#include "builtins/builtins.h"

namespace kestrin {

struct ModuleFunction {
    std::string_view name;
    BuiltinFn fn;
};

std::span<const ModuleFunction> string_module();
std::span<const ModuleFunction> json_module();
std::span<const ModuleFunction> file_module();
std::span<const ModuleFunction> http_module();
std::span<const ModuleFunction> list_module();
std::span<const ModuleFunction> math_module();

}  // namespace kestrin
