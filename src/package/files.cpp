#include "package/files.h"

#include <cerrno>
#include <stdlib.h>
#include <system_error>

#include "support/utf8.h"

namespace kestrin {

std::string display_path(const std::filesystem::path& path) { return utf8::sanitize(path.native()); }

Result<std::filesystem::path> make_fresh_folder(const std::filesystem::path& parent, std::string_view prefix) {
    std::string name = (parent / prefix).native() + "XXXXXX";
    if (!mkdtemp(name.data())) return fail(std::error_code(errno, std::generic_category()).message());
    return std::filesystem::path(std::move(name));
}

}  // namespace kestrin
