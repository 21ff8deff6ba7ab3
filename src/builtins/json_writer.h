// JSON text of a value, as `json_str` and `json_pretty` write it.
//
// Ints are JSON integers; finite floats use the shortest digits that read back,
// positionally for decimal exponents -5..15 and in exponent form otherwise (1e+16,
// 1e-6); NaN and infinities, null, functions and objects are null. Dict keys come out
// in ascending byte order. A list or dict met again inside itself is null there.
// Nesting of any depth is written with an explicit stack, not by recursion.
#pragma once

#include <string>

#include "runtime/value.h"

namespace kestrin {

enum class JsonLayout {
    Compact,   // no whitespace at all
    Indented,  // one element per line, two spaces per level, ": " after keys
};

std::string write_json(const Value& value, JsonLayout layout);

}  // namespace kestrin
