#include "stdlib/stdlib.h"

#include "stdlib/modules.h"

namespace kestrin {

std::optional<Value> call_stdlib(std::string_view module, std::string_view function, Args args) {
    if (module == "string") return call_string_module(function, args);
    if (module == "json") return call_json_module(function, args);
    if (module == "file") return call_file_module(function, args);
    if (module == "http") return call_http_module(function, args);
    if (module == "list") return call_list_module(function, args);
    if (module == "math") return call_math_module(function, args);
    return std::nullopt;
}

}  // namespace kestrin
