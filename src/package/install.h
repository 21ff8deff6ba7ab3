// `kestrin install`: puts every dependency named in the manifest into its own folder
// under "kestrin_modules" in the project folder, by copying a local folder or by a
// shallow git clone.
#pragma once

#include <filesystem>

#include "support/result.h"

namespace kestrin {

// Installs the dependencies of `project`'s manifest, reporting each on standard output
// (success) or standard error (failure), then a summary. A failed dependency does not
// stop the others, nor does output that cannot be written; the result fails when any
// of them failed or the output could not be written. A module is cloned or copied into
// a fresh folder first and trades places with the old one, in one step, only when that
// succeeded.
Result<void> install_dependencies(const std::filesystem::path& project);

// Copies the contents of `src` into `dst`, creating it (and its parents) as needed, as
// `copy_folder_into` copies them; `dst` gets `src`'s permission bits less the umask.
// Entries named ".git" are left out at every depth; a link is copied as the file it
// points to, so a link to a folder fails. Stops at the first error, keeping what was
// copied.
Result<void> copy_dir_recursive(const std::filesystem::path& src, const std::filesystem::path& dst);

}  // namespace kestrin
