// Operations that treat values by their display text: joining them, and finding an
// element whose display text equals another value's (`contains`, `list.index`,
// `list.count`), so the Int 1 matches the text "1" but not the Float 1.0.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace kestrin {

// The display texts of `items` with `separator` between neighbours.
std::string join_display_texts(const std::vector<Value>& items, std::string_view separator);

// Whether the display text of `value` is byte for byte `text`.
bool display_text_is(const Value& value, std::string_view text);

}  // namespace kestrin
