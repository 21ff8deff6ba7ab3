// Collection builtins: reversed, contains, list, dict, sorted.

#include <algorithm>

#include "builtins/display_match.h"
#include "builtins/families.h"
#include "runtime/ordering.h"
#include "builtins/text_ops.h"

namespace kestrin {
namespace {

std::optional<Value> builtin_reversed(Args args) {
    if (args.empty()) return std::nullopt;
    const Value& x = args[0];
    // A string reverses into a new string. A list gives a new list of the same elements in reverse
    // order, and the argument is left unchanged.
    if (x.is_string()) return Value::string(reverse_chars(x.as_string()));
    if (!x.is_list()) return std::nullopt;
    const std::vector<Value>& items = x.list_items();
    return Value::list(std::vector<Value>(items.rbegin(), items.rend()));
}

std::optional<Value> builtin_contains(Args args) {
    if (args.size() < 2) return std::nullopt;
    const Value& haystack = args[0];
    const Value& x = args[1];
    switch (haystack.kind()) {
        case ValueKind::String:
            // Substring search needs both sides to be strings, so contains("abc", 1) is not
            // handled and the caller goes on to classes and user functions.
            if (!x.is_string()) return std::nullopt;
            return Value::boolean(find_text(haystack.as_string(), x.as_string()) != std::string_view::npos);
        case ValueKind::List: {
            // List membership compares display texts: contains([1, "a"], "1") is true because the
            // Int 1 displays as "1".
            std::string text = x.to_display_string();
            const std::vector<Value>& items = haystack.list_items();
            return Value::boolean(std::any_of(items.begin(), items.end(),
                                              [&](const Value& v) { return display_text_is(v, text); }));
        }
        // Dict keys are looked up by the display text of x, so contains(d, 1) finds a key filed as
        // "1".
        case ValueKind::Dict: return Value::boolean(haystack.dict_map().contains(x.to_display_string()));
        default: return std::nullopt;
    }
}

// Every argument becomes an element in call order: list(1, 2) gives [1, 2], and list() gives an
// empty list.
std::optional<Value> builtin_list(Args args) { return Value::list(std::vector<Value>(args.begin(), args.end())); }

// Any arguments are ignored; the result is always a new empty dict.
std::optional<Value> builtin_dict(Args) { return Value::dict(); }

std::optional<Value> builtin_sorted(Args args) {
    if (args.empty() || !args[0].is_list()) return std::nullopt;
    // Sorts a copy, so the caller's list keeps its order.
    std::vector<Value> items = args[0].list_items();
    sort_values(items);
    return Value::list(std::move(items));
}

}  // namespace

void register_collection_builtins(BuiltinTable& t) {
    t.add("reversed", builtin_reversed);
    t.add("contains", builtin_contains);
    t.add("list", builtin_list);
    t.add("dict", builtin_dict);
    t.add("sorted", builtin_sorted);
}

}  // namespace kestrin
