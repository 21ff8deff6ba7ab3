// The `file` module: file.read, file.write, file.append, file.exists, file.delete,
// the same operations as the file builtins under shorter names.

#include <array>

#include "builtins/files.h"
#include "stdlib/modules.h"

namespace kestrin {

std::span<const ModuleFunction> file_module() {
    static constexpr std::array<ModuleFunction, 5> functions{{
        {"read", builtin_read_file},
        {"write", builtin_write_file},
        {"append", builtin_append_file},
        {"exists", builtin_file_exists},
        {"delete", builtin_delete_file},
    }};
    return functions;
}

}  // namespace kestrin
