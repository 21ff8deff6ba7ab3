// One registration function per builtin family; registry.cpp calls each once.
#pragma once

#include "builtins/builtins.h"

namespace kestrin {

// Adds ten names, among them str, repr and string, which all map to one function.
void register_console_builtins(BuiltinTable& table);
void register_maths_builtins(BuiltinTable& table);
void register_string_builtins(BuiltinTable& table);
// Adds reversed, contains, list, dict and sorted, so names() lists them in that relative order.
void register_collection_builtins(BuiltinTable& table);
void register_random_builtins(BuiltinTable& table);
void register_time_builtins(BuiltinTable& table);
void register_environment_builtins(BuiltinTable& table);
void register_process_builtins(BuiltinTable& table);
// The file builtins it adds are the same functions that the file module calls.
void register_file_builtins(BuiltinTable& table);
void register_json_builtins(BuiltinTable& table);
void register_http_client_builtins(BuiltinTable& table);
void register_tcp_builtins(BuiltinTable& table);
void register_terminal_builtins(BuiltinTable& table);
void register_database_builtins(BuiltinTable& table);
void register_window_builtins(BuiltinTable& table);
void register_regex_builtins(BuiltinTable& table);

}  // namespace kestrin
