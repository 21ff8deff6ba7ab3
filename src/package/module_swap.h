// Putting a complete new module in place of the old one so that the module's name
// names the whole old module or the whole new one at every moment, a kill included.
#pragma once

#include <optional>
#include <string>

#include "support/result.h"

namespace kestrin {

// Puts the entry `fresh` in place of the entry `target`, both in the folder open as
// `folder_fd`: in one exchange of the two where the file system can exchange, by a
// plain rename where there is no `target`, and otherwise by a rename of the old
// `target` aside, to a new name of a fresh folder's form, and then of `fresh` to
// `target` (an old entry that is no folder is removed instead). Gives the name the old
// entry lies under afterwards, for the caller to remove, or none when there is none
// left. Fails with the system's error text, leaving `target` as it was.
Result<std::optional<std::string>> swap_into_place(int folder_fd, const std::string& fresh, const std::string& target);

}  // namespace kestrin
