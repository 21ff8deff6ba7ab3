// The `http` module: two calls that answer fixed texts and make no request.

#include "stdlib/modules.h"

namespace kestrin {

std::optional<Value> call_http_module(std::string_view function, Args args) {
    if (args.empty() || !args[0].is_string()) return std::nullopt;
    if (function == "get") return Value::string("HTTP GET not fully implemented");
    if (function == "post" && args.size() >= 2) return Value::string("HTTP POST not fully implemented");
    return std::nullopt;
}

}  // namespace kestrin
