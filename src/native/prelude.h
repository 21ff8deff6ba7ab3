// The C runtime that every generated program starts with: the value type of the
// compiled program, its display text, operators, indexing and the few built-in
// methods it supports, written once in plain C99.
#pragma once

#include <string_view>

namespace kestrin::native {

// The fixed prelude text. It ends in a newline and declares, but does not define,
// `static const char* ks_class_name(int cls)`, which the program writer adds.
std::string_view prelude_text();

}  // namespace kestrin::native
