#include "stdlib/stdlib.h"

namespace kestrin {

std::optional<Value> call_stdlib(std::string_view, std::string_view, Args) {
    return std::nullopt;  // no modules yet
}

}  // namespace kestrin
