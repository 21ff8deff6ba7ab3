#include "platform/http_field_values.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <string>

namespace kestrin {
namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(unsigned char c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

bool is_unreserved(unsigned char c) {
    return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '-' || c == '.' || c == '_' || c == '~';
}

bool is_sub_delim(unsigned char c) { return std::string_view("!$&'()*+,;=").find(char(c)) != std::string_view::npos; }

// RFC 3986 reg-name, which takes in IPv4 addresses: unreserved characters,
// sub-delims and %HH escapes.
bool is_reg_name(std::string_view name) {
    for (size_t i = 0; i < name.size(); ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        if (c == '%') {
            if (i + 2 >= name.size() || !is_hex_digit(name[i + 1]) || !is_hex_digit(name[i + 2]))
                return false;
            i += 2;
        } else if (!is_unreserved(c) && !is_sub_delim(c)) {
            return false;
        }
    }
    return true;
}

// RFC 3986 IP-literal without its brackets: an IPv6 address or "v" HEX "." and more.
bool is_ip_literal(std::string_view inside) {
    if (!inside.empty() && (inside[0] == 'v' || inside[0] == 'V')) {
        size_t dot = inside.find('.');
        if (dot == std::string_view::npos || dot < 2 || dot + 1 == inside.size()) return false;
        auto hex = inside.substr(1, dot - 1), rest = inside.substr(dot + 1);
        return std::all_of(hex.begin(), hex.end(), is_hex_digit) &&
               std::all_of(rest.begin(), rest.end(),
                           [](unsigned char c) { return is_unreserved(c) || is_sub_delim(c) || c == ':'; });
    }
    in6_addr address;
    return inside.size() < INET6_ADDRSTRLEN && inet_pton(AF_INET6, std::string(inside).c_str(), &address) == 1;
}

}  // namespace

// Visible ASCII, space and tab: a field value without obs-text (RFC 9110 section 5.5).
bool is_plain_field_value(std::string_view value) {
    return std::all_of(value.begin(), value.end(),
                       [](unsigned char c) { return (c >= 0x21 && c <= 0x7E) || c == ' ' || c == '\t'; });
}

// The last element of a comma-separated list, without the white space around it; empty
// elements do not count (RFC 9110 section 5.6.1).
std::string_view last_list_element(std::string_view list) {
    for (;;) {
        size_t comma = list.rfind(',');
        std::string_view element = comma == std::string_view::npos ? list : list.substr(comma + 1);
        size_t first = element.find_first_not_of(" \t");
        if (first != std::string_view::npos)
            return element.substr(first, element.find_last_not_of(" \t") + 1 - first);
        if (comma == std::string_view::npos) return {};
        list = list.substr(0, comma);
    }
}

// A Host value (RFC 9112 section 3.2): uri-host [ ":" port ], where port is digits;
// the empty value of a target without authority included.
bool is_host_value(std::string_view value) {
    std::string_view host = value, port;
    if (value.starts_with('[')) {
        size_t close = value.find(']');
        if (close == std::string_view::npos || !is_ip_literal(value.substr(1, close - 1))) return false;
        host = {};
        port = value.substr(close + 1);
        if (!port.empty() && port[0] != ':') return false;
    } else if (size_t colon = value.find(':'); colon != std::string_view::npos) {
        host = value.substr(0, colon);
        port = value.substr(colon);
    }
    if (!port.empty()) port.remove_prefix(1);
    return is_reg_name(host) && std::all_of(port.begin(), port.end(), is_digit);
}

}  // namespace kestrin
