// Local date and time as text, through libc's time-zone rules and strftime in the C
// locale (English month and day names).
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin {

// `when` in the local time zone, rendered with a strftime-style format: "%" and one
// letter is a specifier, "%%" a percent sign, every other byte is copied. No value
// when the format holds a specifier outside the standard set (or a lone "%" at its
// end), or when the local time cannot be computed.
std::optional<std::string> format_local_time(std::string_view format, std::time_t when);

}  // namespace kestrin
