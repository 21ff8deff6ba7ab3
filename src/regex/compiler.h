// Syntax tree to instruction program.
#pragma once

#include "regex/program.h"
#include "regex/syntax.h"
#include "support/result.h"

namespace kestrin::regex {

// Stack that the recursive walks over a syntax tree keep free; a tree deep enough to
// need more is refused instead of overflowing the stack.
inline constexpr size_t kStackReserve = 256 * 1024;

// The forward program of `syntax`, with capture slots and an unanchored entry, or the
// reversed program (no captures), which matches the reversed texts of the same matches.
Result<Program> compile(const Syntax& syntax, bool reversed);

}  // namespace kestrin::regex
