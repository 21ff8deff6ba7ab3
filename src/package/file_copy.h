// The copy of one file of a path dependency into a module.
#pragma once

#include <filesystem>

#include "support/result.h"

namespace kestrin {

// Copies the regular file `from` (a link counts as the file it names) to `to`,
// creating or replacing it, as a plain copy by the user makes it: a new file gets
// `from`'s read, write and execute bits less the umask, never a set-user-ID,
// set-group-ID or sticky bit. Holes in `from` stay holes. Anything but a regular
// file fails with the system's text for EINVAL. A stop signal is looked at between
// pieces of 64 KiB: once one has come the copy fails with "kesildi" and leaves what it
// wrote for its caller to remove.
Result<void> copy_module_file(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace kestrin
