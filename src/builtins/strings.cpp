// String builtins: trim, join, upper, lower, split.

#include "builtins/display_match.h"
#include "builtins/families.h"
#include "builtins/text_ops.h"
#include "support/char_class.h"
#include "support/unicode_case.h"

namespace kestrin {
namespace {

std::optional<Value> builtin_trim(Args args) {
    // A missing or non-string first argument gives nullopt, meaning this builtin does not handle
    // the call; arguments past the first are ignored.
    if (args.empty() || !args[0].is_string()) return std::nullopt;
    return Value::string(trim_white_space(args[0].as_string()));
}

std::optional<Value> builtin_join(Args args) {
    // The list comes first and the separator second, so arguments given the other way round give
    // nullopt.
    if (args.size() < 2 || !args[0].is_list() || !args[1].is_string()) return std::nullopt;
    return Value::string(join_display_texts(args[0].list_items(), args[1].as_string()));
}

std::optional<Value> builtin_upper(Args args) {
    if (args.empty() || !args[0].is_string()) return std::nullopt;
    return Value::string(to_upper(args[0].as_string()));
}

std::optional<Value> builtin_lower(Args args) {
    if (args.empty() || !args[0].is_string()) return std::nullopt;
    return Value::string(to_lower(args[0].as_string()));
}

// An empty separator gives one string per character, and nothing for an empty text.
std::optional<Value> builtin_split(Args args) {
    if (args.size() < 2 || !args[0].is_string() || !args[1].is_string()) return std::nullopt;
    std::string_view text = args[0].as_string(), separator = args[1].as_string();
    if (separator.empty()) return Value::list(collect_char_values(text));
    // Empty pieces are kept: "a,,b" split on "," gives ["a", "", "b"], and an empty text gives one
    // empty string.
    return Value::list(split_text(text, separator));
}

}  // namespace

// Each name's slot in the builtin table follows the order of these calls.
void register_string_builtins(BuiltinTable& t) {
    t.add("trim", builtin_trim);
    t.add("join", builtin_join);
    t.add("upper", builtin_upper);
    t.add("lower", builtin_lower);
    t.add("split", builtin_split);
}

}  // namespace kestrin
