#include "package/files.h"


#include "support/utf8.h"

namespace kestrin {
std::string display_path(const std::filesystem::path& path) { return utf8::sanitize(path.native()); }

bool exists_here(const std::filesystem::path& path) {
    std::error_code ec;
    auto type = std::filesystem::symlink_status(path, ec).type();
    return type != std::filesystem::file_type::not_found && type != std::filesystem::file_type::none;
}

}  // namespace kestrin
