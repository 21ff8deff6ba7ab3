// The `http` module: two calls that answer fixed texts and make no request.

#include <array>

#include "stdlib/modules.h"

namespace kestrin {
namespace {

std::optional<Value> get(Args args) {
    if (args.empty() || !args[0].is_string()) return std::nullopt;
    return Value::string("HTTP GET not fully implemented");
}

std::optional<Value> post(Args args) {
    if (args.size() < 2 || !args[0].is_string()) return std::nullopt;
    return Value::string("HTTP POST not fully implemented");
}

}  // namespace

std::span<const ModuleFunction> http_module() {
    static constexpr std::array<ModuleFunction, 2> functions{{{"get", get}, {"post", post}}};
    return functions;
}

}  // namespace kestrin
