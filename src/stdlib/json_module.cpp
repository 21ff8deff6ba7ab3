// The `json` module: parse (a quoted text, an integer or a float) and stringify
// (the display text, not JSON).

#include <array>

#include "builtins/number_text.h"
#include "stdlib/modules.h"

namespace kestrin {
namespace {

// A text between double quotes comes back as it stands, escapes untouched. A lone
// double quote is not a quoted text and falls through to the number readings, which
// refuse it.
std::optional<Value> parse(Args args) {
    if (args.empty() || !args[0].is_string()) return std::nullopt;
    std::string_view text = args[0].as_string();
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        return Value::string(text.substr(1, text.size() - 2));
    if (std::optional<int64_t> i = parse_int_text(text)) return Value::integer(*i);
    if (std::optional<double> f = parse_float_text(text)) return Value::floating(*f);
    return std::nullopt;
}

std::optional<Value> stringify(Args args) {
    if (args.empty()) return std::nullopt;
    return Value::string(args[0].to_display_string());
}

}  // namespace

std::span<const ModuleFunction> json_module() {
    static constexpr std::array<ModuleFunction, 2> functions{{{"parse", parse}, {"stringify", stringify}}};
    return functions;
}

}  // namespace kestrin
