// The `file` module: file.read, file.write, file.append, file.exists, file.delete,
// the same operations as the file builtins under shorter names.

#include "builtins/files.h"
#include "stdlib/modules.h"

namespace kestrin {

std::optional<Value> call_file_module(std::string_view function, Args args) {
    if (function == "read") return builtin_read_file(args);
    if (function == "write") return builtin_write_file(args);
    if (function == "append") return builtin_append_file(args);
    if (function == "exists") return builtin_file_exists(args);
    if (function == "delete") return builtin_delete_file(args);
    return std::nullopt;
}

}  // namespace kestrin
