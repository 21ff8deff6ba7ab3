/*
 * Collects every builtin family into one table, built once per process, and finds builtins by
 * name. A builtin's slot is its position in registration order, and `call_builtin` returns nullopt
 * both for an unknown name and when the builtin itself declines the arguments.
 */
#include <unordered_map>

#include "builtins/families.h"

namespace kestrin {

void BuiltinTable::add(std::string_view name, BuiltinFn fn) {
    names_.emplace_back(name);
    fns_.push_back(fn);
}

// A linear scan from the front, so if two families add the same name, the one registered first
// wins.
int32_t BuiltinTable::slot_of(std::string_view name) const {
    for (size_t i = 0; i < names_.size(); ++i)
        if (names_[i] == name) return static_cast<int32_t>(i);
    return -1;
}

const BuiltinTable& builtin_table() {
    static const BuiltinTable table = [] {
        BuiltinTable t;
        register_console_builtins(t);
        register_maths_builtins(t);
        register_string_builtins(t);
        register_collection_builtins(t);
        register_random_builtins(t);
        register_time_builtins(t);
        register_environment_builtins(t);
        register_process_builtins(t);
        register_file_builtins(t);
        register_json_builtins(t);
        register_http_client_builtins(t);
        register_tcp_builtins(t);
        register_terminal_builtins(t);
        register_database_builtins(t);
        register_window_builtins(t);
        register_regex_builtins(t);
        return t;
    }();
    return table;
}

std::optional<Value> call_builtin(std::string_view name, Args args) {
    const BuiltinTable& table = builtin_table();
    int32_t slot = table.slot_of(name);
    if (slot < 0) return std::nullopt;
    return table.at(slot)(args);
}

}  // namespace kestrin
