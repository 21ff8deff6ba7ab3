/*
 * Parses script text into numbers. parse_int_text checks the sign and digits itself, then lets
 * from_chars produce the value and detect overflow. parse_float_text first accepts the words inf,
 * infinity and nan with an optional sign, then checks the decimal grammar with is_float_syntax
 * before strtod converts it, so forms strtod would otherwise take, such as leading blanks or
 * hexadecimal, are refused.
 */
#include "builtins/number_text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace kestrin {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<int64_t> parse_int_text(std::string_view s) {
    std::string_view digits = s;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) return std::nullopt;
    // s[0] exists here because digits is non-empty. Example: "+007" passes "007" on and gives 7.
    std::string_view text = s[0] == '+' ? digits : s;  // from_chars takes "-" but not "+"
    int64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc()) return std::nullopt;  // out of range
    return v;
}

namespace {

// Only `a` is lowered, so `word` must be given in lowercase; "INF" and "Inf" both match "inf".
bool equals_ignoring_case(std::string_view a, std::string_view word) {
    if (a.size() != word.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != word[i]) return false;
    return true;
}

// Whether `s` is a decimal float: digits with an optional fraction (".5" and "5."
// too) and an optional exponent, after an optional sign; no blanks.
bool is_float_syntax(std::string_view s) {
    size_t i = 0, n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t int_digits = 0, frac_digits = 0;
    while (i < n && is_digit(s[i])) ++i, ++int_digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && is_digit(s[i])) ++i, ++frac_digits;
    }
    // A lone sign or point, as in "-" or ".", has no digits and is refused; ".5" and "5." each
    // have one side.
    if (int_digits + frac_digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < n && is_digit(s[i])) ++i, ++exp_digits;
        // An exponent mark needs digits after it, so "1e" and "1e+" fail.
        if (exp_digits == 0) return false;
    }
    return i == n;
}

}  // namespace

std::optional<double> parse_float_text(std::string_view s) {
    std::string_view word = s;
    bool negative = false;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
        negative = word[0] == '-';
        word.remove_prefix(1);
    }
    if (equals_ignoring_case(word, "inf") || equals_ignoring_case(word, "infinity"))
        return negative ? -HUGE_VAL : HUGE_VAL;
    if (equals_ignoring_case(word, "nan")) return negative ? -std::nan("") : std::nan("");
    if (!is_float_syntax(s)) return std::nullopt;
    // strtod needs a NUL-terminated string, hence the copy.
    std::string text(s);
    return std::strtod(text.c_str(), nullptr);  // the process keeps the C locale
}

}  // namespace kestrin
