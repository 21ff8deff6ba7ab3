// Full Unicode case mapping, independent of any locale (ß -> SS, final sigma, İ -> i̇).
#pragma once

#include <string>
#include <string_view>

namespace kestrin {

std::string to_upper(std::string_view text);
std::string to_lower(std::string_view text);

}  // namespace kestrin
