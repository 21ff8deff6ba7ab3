// The `list` module: sort, reverse, append, remove, index, count. append and remove
// change the list passed in, seen through every copy of it; the others leave it as
// it was.

#include <array>

#include "builtins/display_match.h"
#include "runtime/ordering.h"
#include "stdlib/modules.h"

namespace kestrin {
namespace {

std::optional<Value> sort(const Value& list) {
    std::vector<Value> items = list.list_items();
    sort_values(items);
    return Value::list(std::move(items));
}

std::optional<Value> reverse(const Value& list) {
    const std::vector<Value>& items = list.list_items();
    return Value::list(std::vector<Value>(items.rbegin(), items.rend()));
}

std::optional<Value> append(const Value& list, const Value& value) {
    list.list_items().push_back(value);
    return Value::null();
}

// Only an Int index inside the list is taken; anything else leaves the list alone.
std::optional<Value> remove(const Value& list, const Value& index) {
    std::vector<Value>& items = list.list_items();
    if (!index.is_int() || index.as_int() < 0 || static_cast<uint64_t>(index.as_int()) >= items.size())
        return std::nullopt;
    items.erase(items.begin() + index.as_int());
    return Value::null();
}

// Position of the first element with the display text of `value`, or -1.
std::optional<Value> index_of(const Value& list, const Value& value) {
    std::string text = value.to_display_string();
    const std::vector<Value>& items = list.list_items();
    for (size_t i = 0; i < items.size(); ++i)
        if (display_text_is(items[i], text)) return Value::integer(static_cast<int64_t>(i));
    return Value::integer(-1);
}

std::optional<Value> count_of(const Value& list, const Value& value) {
    std::string text = value.to_display_string();
    int64_t count = 0;
    for (const Value& item : list.list_items()) count += display_text_is(item, text) ? 1 : 0;
    return Value::integer(count);
}

// Every function takes the list first; `Operands` more values must follow it.
template <size_t Operands, auto Fn>
std::optional<Value> on_list(Args args) {
    if (args.size() < 1 + Operands || !args[0].is_list()) return std::nullopt;
    if constexpr (Operands == 0)
        return Fn(args[0]);
    else
        return Fn(args[0], args[1]);
}

}  // namespace

std::span<const ModuleFunction> list_module() {
    static constexpr std::array<ModuleFunction, 6> functions{{
        {"sort", on_list<0, sort>},
        {"reverse", on_list<0, reverse>},
        {"append", on_list<1, append>},
        {"remove", on_list<1, remove>},
        {"index", on_list<1, index_of>},
        {"count", on_list<1, count_of>},
    }};
    return functions;
}

}  // namespace kestrin
