// Console and conversion builtins: print, input, len, int, float, str/repr/string,
// bool, type.

#include "builtins/args.h"
#include "builtins/families.h"
#include "builtins/number_text.h"
#include "platform/console_io.h"
#include "support/utf8.h"

namespace kestrin {
namespace {

// Joins the display texts with single spaces, adds one newline and writes everything in a single
// call. print() with no arguments writes just "\n" and returns null.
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
    // The prompt is written without a newline before the read begins.
    if (!args.empty()) write_stdout(args[0].to_display_string());
    std::string line;
    LineStatus status = read_stdin_line(line);
    // A read error or a line that is not valid UTF-8 gives null rather than a string.
    if (status == LineStatus::Error || !utf8::is_valid(line)) return Value::null();
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return Value::string(line);
}

std::optional<Value> builtin_len(Args args) {
    if (args.empty()) return std::nullopt;
    const Value& v = args[0];
    switch (v.kind()) {
        // Length of a string is as_string().size(), a count of bytes rather than characters.
        case ValueKind::String: return Value::integer(static_cast<int64_t>(v.as_string().size()));
        case ValueKind::List: return Value::integer(static_cast<int64_t>(v.list_items().size()));
        case ValueKind::Dict: return Value::integer(static_cast<int64_t>(v.dict_map().size()));
        default: return std::nullopt;
    }
}

std::optional<Value> builtin_int(Args args) {
    if (args.empty()) return std::nullopt;
    const Value& v = args[0];
    switch (v.kind()) {
        case ValueKind::Int: return v;
        // Int is returned as it is; Float goes through int_of_float and Bool gives 1 or 0.
        case ValueKind::Float: return Value::integer(int_of_float(v.as_float()));
        case ValueKind::Bool: return Value::integer(v.as_bool() ? 1 : 0);
        case ValueKind::String: {
            auto parsed = parse_int_text(v.as_string());
            // Text that does not parse is "not handled" rather than null, so int("x") falls
            // through to classes and user functions.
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
        // No Bool case exists here, so float(true) is not handled.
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
    // A string comes back unchanged, not quoted; other values get their display text, so str("a")
    // is "a".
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
    // repr and string share str's function, so all three names always give the same result.
    t.add("repr", builtin_str);
    t.add("string", builtin_str);
    t.add("bool", builtin_bool);
    t.add("type", builtin_type);
}

}  // namespace kestrin
