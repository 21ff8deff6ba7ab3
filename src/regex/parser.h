// Pattern text to syntax tree.
#pragma once

#include <string_view>

#include "regex/syntax.h"
#include "support/result.h"

namespace kestrin::regex {

// Parses `pattern` (UTF-8). The error text says why a pattern is refused: a syntax
// error, an unsupported construct (back-references, look-around) or a size limit.
Result<Syntax> parse(std::string_view pattern);

// What a group name is made of: letters, digits and underscores (Unicode ones included).
bool is_group_name_char(char32_t c);

}  // namespace kestrin::regex
