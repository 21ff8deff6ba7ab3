#include "stdlib/modules.h"

namespace kestrin {

std::optional<Value> call_file_module(std::string_view, Args) { return std::nullopt; }

}  // namespace kestrin
