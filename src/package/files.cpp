#include "package/files.h"

#include "support/utf8.h"

namespace kestrin {

std::string display_path(const std::filesystem::path& path) { return utf8::sanitize(path.native()); }

}  // namespace kestrin
