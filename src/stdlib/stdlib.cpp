/*
 * Routes a dotted call to its module's table: kModules pairs each module name with the function
 * that yields its table, call_stdlib finds the module and then the function by exact name, and
 * stdlib_function_names lists every pair.
 */
#include "stdlib/stdlib.h"

#include <array>

#include "stdlib/modules.h"

namespace kestrin {
namespace {

struct Module {
    std::string_view name;
    std::span<const ModuleFunction> (*functions)();
};

constexpr std::array<Module, 6> kModules{{
    {"string", string_module},
    {"json", json_module},
    {"file", file_module},
    {"http", http_module},
    {"list", list_module},
    {"math", math_module},
}};

}  // namespace

std::optional<Value> call_stdlib(std::string_view module, std::string_view function, Args args) {
    for (const Module& m : kModules) {
        if (m.name != module) continue;
        for (const ModuleFunction& f : m.functions())
            if (f.name == function) return f.fn(args);
        // A known module without the function ends the search here; no later module is tried.
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<std::string> stdlib_function_names() {
    std::vector<std::string> names;
    for (const Module& m : kModules)
        for (const ModuleFunction& f : m.functions()) names.push_back(std::string(m.name) + "." + std::string(f.name));
    return names;
}

}  // namespace kestrin
