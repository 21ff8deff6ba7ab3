// The engine's size limits. A pattern beyond any of them is refused as too large, so
// memory and time stay bounded for every pattern.
#pragma once

#include <cstddef>

namespace kestrin::regex {

// Groups (of any kind) open at the same time.
inline constexpr size_t kMaxNesting = 1000;
// The largest count in {n}, {n,} and {n,m}.
inline constexpr int kMaxRepeat = 1000;
// Instructions of a compiled program.
inline constexpr size_t kMaxInstructions = 100'000;
// Ranges held by all character classes of one pattern while it is parsed.
inline constexpr size_t kMaxClassRanges = size_t{1} << 22;
// Capture positions the Pike VM may hold at once: threads times positions per thread.
inline constexpr size_t kMaxCaptureCells = size_t{1} << 20;

}  // namespace kestrin::regex
