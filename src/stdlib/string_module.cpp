// The `string` module: join, trim, upper, lower, split, length, replace, reverse.

#include <array>

#include "builtins/text_ops.h"
#include "stdlib/modules.h"

namespace kestrin {
namespace {

bool strings_at(Args args, size_t count) {
    if (args.size() < count) return false;
    for (size_t i = 0; i < count; ++i)
        if (!args[i].is_string()) return false;
    return true;
}

// Unlike the `split` builtin, an empty separator matches before every character and
// at the end, so "abc" gives "", "a", "b", "c", "".
std::optional<Value> split(Args args) {
    if (!strings_at(args, 2)) return std::nullopt;
    std::string_view text = args[0].as_string(), separator = args[1].as_string();
    if (!separator.empty()) return Value::list(split_text(text, separator));
    std::vector<Value> pieces = collect_char_values(text);
    pieces.insert(pieces.begin(), Value::string(""));
    pieces.push_back(Value::string(""));
    return Value::list(std::move(pieces));
}

std::optional<Value> length(Args args) {
    if (!strings_at(args, 1)) return std::nullopt;
    return Value::integer(static_cast<int64_t>(args[0].as_string().size()));
}

std::optional<Value> replace(Args args) {
    if (!strings_at(args, 3)) return std::nullopt;
    return Value::string(replace_all(args[0].as_string(), args[1].as_string(), args[2].as_string()));
}

std::optional<Value> reverse(Args args) {
    if (!strings_at(args, 1)) return std::nullopt;
    return Value::string(reverse_chars(args[0].as_string()));
}

}  // namespace

std::span<const ModuleFunction> string_module() {
    // join, trim, upper and lower take the same arguments as the builtins of those
    // names and give the same results.
    static constexpr std::array<ModuleFunction, 8> functions{{
        {"join", [](Args args) { return call_builtin("join", args); }},
        {"trim", [](Args args) { return call_builtin("trim", args); }},
        {"upper", [](Args args) { return call_builtin("upper", args); }},
        {"lower", [](Args args) { return call_builtin("lower", args); }},
        {"split", split},
        {"length", length},
        {"replace", replace},
        {"reverse", reverse},
    }};
    return functions;
}

}  // namespace kestrin
