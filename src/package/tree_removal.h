// The removal of a folder with everything in it, for the old copy of a module and the
// folders that killed installs left.
#pragma once

#include <string>

#include "support/result.h"

namespace kestrin {

// Removes the entry `name` of the folder open as `parent_fd`, and when it is a folder
// all it holds first. Every step is taken relative to the descriptor of the folder it
// is in, so a link, met on the way or put in a folder's place meanwhile, is removed as
// a link and never followed. An entry already gone counts as removed. Stops at the
// first entry that cannot be removed, with the system's error text, leaving the rest.
Result<void> remove_tree_at(int parent_fd, const std::string& name);

}  // namespace kestrin
