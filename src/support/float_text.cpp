#include "support/float_text.h"

#include <charconv>

namespace kestrin {

DecimalDigits shortest_digits(double v) {
    // The scientific form of to_chars has exactly the shortest round-trip digits:
    // "-d.ddde±XX". Take the digits and the exponent apart.
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    DecimalDigits d;
    const char* p = buf;
    if (*p == '-') {
        d.negative = true;
        ++p;
    }
    for (; p < r.ptr && *p != 'e'; ++p)
        if (*p != '.') d.digits[d.count++] = *p;
    std::from_chars(p + 1 + (p[1] == '+'), r.ptr, d.exponent);
    return d;
}

void append_positional(std::string& out, const DecimalDigits& d) {
    if (d.negative) out += '-';
    int point = d.exponent + 1;  // digits before the decimal point
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out.append(d.digits, static_cast<size_t>(d.count));
    } else if (point >= d.count) {
        out.append(d.digits, static_cast<size_t>(d.count));
        out.append(static_cast<size_t>(point - d.count), '0');
        out += ".0";
    } else {
        out.append(d.digits, static_cast<size_t>(point));
        out += '.';
        out.append(d.digits + point, static_cast<size_t>(d.count - point));
    }
}

}  // namespace kestrin
