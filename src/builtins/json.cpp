// JSON builtins: json_str, json_pretty, json_parse.

#include "builtins/families.h"
#include "builtins/json_reader.h"
#include "builtins/json_writer.h"

namespace kestrin {
namespace {

std::optional<Value> builtin_json_str(Args args) {
    if (args.empty()) return std::nullopt;
    // Compact and indented output differ only in the layout passed to write_json.
    return Value::string(write_json(args[0], JsonLayout::Compact));
}

std::optional<Value> builtin_json_pretty(Args args) {
    if (args.empty()) return std::nullopt;
    return Value::string(write_json(args[0], JsonLayout::Indented));
}

std::optional<Value> builtin_json_parse(Args args) {
    // Any argument that is not a string is not handled.
    if (args.empty() || !args[0].is_string()) return std::nullopt;
    // A failed parse becomes null rather than "not handled", so every string argument gets a value
    // back.
    return read_json(args[0].as_string()).value_or(Value::null());
}

}  // namespace

void register_json_builtins(BuiltinTable& t) {
    t.add("json_str", builtin_json_str);
    t.add("json_pretty", builtin_json_pretty);
    t.add("json_parse", builtin_json_parse);
}

}  // namespace kestrin
