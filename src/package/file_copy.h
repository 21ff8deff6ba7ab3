// The copy of a path dependency's files and folders into a module. Everything is made
// relative to the descriptor of the folder it goes into and made new there: a link
// found in the way is removed, never followed, so the copy writes nowhere but into
// the folder it was given.
#pragma once

#include <filesystem>
#include <string>

#include "support/result.h"

namespace kestrin {

// Copies the regular file `from` (a link counts as the file it names, read with this
// process's rights) into the folder open as `to_folder` under the name `name`, as a
// plain copy by the user makes it: the new file gets `from`'s read, write and execute
// bits less the umask, never a set-user-ID, set-group-ID or sticky bit. Whatever had
// the name before, a file or a link, is removed first. Holes in `from` stay holes.
// Anything but a regular file fails with the system's text for EINVAL. A stop signal
// is looked at between pieces of 64 KiB: once one has come the copy fails with
// "kesildi" and leaves what it wrote for its caller to remove.
Result<void> copy_module_file(const std::filesystem::path& from, int to_folder, const std::string& name);

// Copies the contents of the folder `from` into the folder open as `to_folder`: each
// file as `copy_module_file` copies it, each folder into a folder of that name (an
// existing one is filled; anything else in its place is removed first). Each folder,
// `to_folder` too, gets its source's permission bits less the umask once its contents
// are in, so a folder without write permission can still be filled; until then a
// folder made here is private to its owner. Entries named ".git" are left out at every
// depth; a link to a folder fails. Stops at the first error, keeping what was copied.
Result<void> copy_folder_into(const std::filesystem::path& from, int to_folder);

}  // namespace kestrin
