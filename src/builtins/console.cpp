// Console and conversion builtins: print, input, len, int, float, str/repr/string,
// bool, type.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "builtins/args.h"
#include "builtins/families.h"
#include "interpreter/operators.h"
#include "platform/console_io.h"
#include "support/utf8.h"

namespace kestrin {
namespace {

std::optional<Value> builtin_print(Args args) {
    std::string line;
    for (size_t i = 0; i < args.size(); ++i) {
        if (i > 0) line += ' ';
        args[i].append_display(line);
    }
    line += '\n';
    write_stdout(line);
    return Value::null();
}

std::optional<Value> builtin_input(Args args) {
    if (!args.empty()) write_stdout(args[0].to_display_string());
    std::string line;
    LineStatus status = read_stdin_line(line);
    if (status == LineStatus::Error || !utf8::is_valid(line)) return Value::null();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return Value::string(line);
}

std::optional<Value> builtin_len(Args args) {
    if (args.empty()) return std::nullopt;
    const Value& v = args[0];
    switch (v.kind()) {
        case ValueKind::String: return Value::integer(static_cast<int64_t>(v.as_string().size()));
        case ValueKind::List: return Value::integer(static_cast<int64_t>(v.list_items().size()));
        case ValueKind::Dict: return Value::integer(static_cast<int64_t>(v.dict_map().size()));
        default: return std::nullopt;
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal integer: one optional sign, then ASCII digits only, within 64 bits.
std::optional<int64_t> parse_int_text(std::string_view s) {
    std::string_view digits = s;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), is_digit)) return std::nullopt;
    std::string_view text = s[0] == '+' ? digits : s;  // from_chars takes "-" but not "+"
    int64_t v = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc()) return std::nullopt;  // out of range
    return v;
}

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
    if (int_digits + frac_digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < n && is_digit(s[i])) ++i, ++exp_digits;
        if (exp_digits == 0) return false;
    }
    return i == n;
}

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
    std::string text(s);
    return std::strtod(text.c_str(), nullptr);  // the process keeps the C locale
}

std::optional<Value> builtin_int(Args args) {
    if (args.empty()) return std::nullopt;
    const Value& v = args[0];
    switch (v.kind()) {
        case ValueKind::Int: return v;
        case ValueKind::Float: return Value::integer(int_of_float(v.as_float()));
        case ValueKind::Bool: return Value::integer(v.as_bool() ? 1 : 0);
        case ValueKind::String: {
            auto parsed = parse_int_text(v.as_string());
            if (!parsed) return std::nullopt;
            return Value::integer(*parsed);
        }
        default: return std::nullopt;
    }
}

std::optional<Value> builtin_float(Args args) {
    if (args.empty()) return std::nullopt;
    const Value& v = args[0];
    switch (v.kind()) {
        case ValueKind::Int: return Value::floating(static_cast<double>(v.as_int()));
        case ValueKind::Float: return v;
        case ValueKind::String: {
            auto parsed = parse_float_text(v.as_string());
            if (!parsed) return std::nullopt;
            return Value::floating(*parsed);
        }
        default: return std::nullopt;
    }
}

std::optional<Value> builtin_str(Args args) {
    if (args.empty()) return std::nullopt;
    if (args[0].is_string()) return args[0];
    return Value::string(args[0].to_display_string());
}

std::optional<Value> builtin_bool(Args args) {
    if (args.empty()) return std::nullopt;
    return Value::boolean(args[0].is_truthy());
}

std::optional<Value> builtin_type(Args args) {
    if (args.empty()) return std::nullopt;
    return Value::string(args[0].type_name());
}

}  // namespace

void register_console_builtins(BuiltinTable& t) {
    t.add("print", builtin_print);
    t.add("input", builtin_input);
    t.add("len", builtin_len);
    t.add("int", builtin_int);
    t.add("float", builtin_float);
    t.add("str", builtin_str);
    t.add("repr", builtin_str);
    t.add("string", builtin_str);
    t.add("bool", builtin_bool);
    t.add("type", builtin_type);
}

}  // namespace kestrin
