// The grammar of the request field values the server checks itself.
#pragma once

#include <string_view>

namespace kestrin {

// Visible ASCII, space and tab: a field value without obs-text (RFC 9110 section 5.5).
bool is_plain_field_value(std::string_view value);

// The last element of a comma-separated list, without the white space around it; empty
// elements do not count (RFC 9110 section 5.6.1).
std::string_view last_list_element(std::string_view list);

// A Host value (RFC 9112 section 3.2): uri-host [ ":" port ], where port is digits;
// the empty value of a target without authority included.
bool is_host_value(std::string_view value);

}  // namespace kestrin
