// Reading JSON text into a value, as `json_parse` does.
//
// The text must be exactly one JSON value (RFC 8259, strict: no comments, no trailing
// commas, no byte-order mark, no raw NUL byte) with at most 128 levels of arrays and
// objects. Integers that fit 64 bits become Ints (above the signed range they become
// Floats), every other number a Float. An object becomes a dict whose keys are inserted in ascending
// byte order; a repeated key keeps the value that comes last in the text.
#pragma once

#include <optional>
#include <string_view>

#include "runtime/value.h"

namespace kestrin {

inline constexpr size_t kJsonMaxDepth = 128;

// The value of `text`; no value when it is not valid JSON or nests too deeply.
std::optional<Value> read_json(std::string_view text);

}  // namespace kestrin
