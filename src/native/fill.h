// Fills the "{}" holes of a C text pattern, left to right. The generated code is
// written from such patterns so each reads as the text it produces.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kestrin::native {

// `pattern` with its n-th "{}" replaced by the n-th part. The number of parts must
// match the number of holes.
std::string fill(std::string_view pattern, std::initializer_list<std::string_view> parts);

// The texts joined by ", ".
std::string comma_joined(const std::vector<std::string>& texts);

}  // namespace kestrin::native
