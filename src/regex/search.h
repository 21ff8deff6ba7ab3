// What one run of a matcher looks for, shared by the Pike VM and the backtracker.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace kestrin::regex {

inline constexpr size_t kNoPos = static_cast<size_t>(-1);

struct Search {
    std::string_view text;  // the whole text: assertions look at it beyond start and limit
    size_t start = 0;       // matches begin at or after start
    size_t limit = 0;       // no character at or after limit is consumed
    bool anchored = false;  // matches begin exactly at start
    bool must_end_at_limit = false;
    bool earliest = false;  // any match will do: stop at the first one found
};

// Capture positions: slots[2g] and slots[2g+1] bound group g (0 is the whole match);
// kNoPos for a group that took no part. A matcher fills as many as the span holds.
using Slots = std::span<size_t>;

}  // namespace kestrin::regex
