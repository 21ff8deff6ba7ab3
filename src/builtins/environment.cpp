// Environment builtins: env, cwd, args.

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "builtins/families.h"
#include "platform/process_args.h"
#include "support/utf8.h"

namespace kestrin {
namespace {

// An empty name, or one holding "=" or a NUL byte, names no variable: getenv would
// otherwise read a cut-short name or match the middle of another entry.
bool is_variable_name(std::string_view name) {
    return !name.empty() && name.find('=') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<Value> builtin_env(Args args) {
    if (args.empty() || !args[0].is_string()) return std::nullopt;
    std::string_view name = args[0].as_string();
    if (!is_variable_name(name)) return Value::null();
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr || !utf8::is_valid(value)) return Value::null();
    return Value::string(value);
}

std::optional<Value> builtin_cwd(Args) {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::current_path(ec);
    if (ec) return Value::string("");
    return Value::string(utf8::sanitize(dir.native()));
}

// Arguments are bytes from the system; invalid sequences become U+FFFD so that every
// string stays valid UTF-8.
std::optional<Value> builtin_args(Args) {
    const std::vector<std::string>& all = process_args();
    std::vector<Value> items;
    for (size_t i = 2; i < all.size(); ++i) items.push_back(Value::string(utf8::sanitize(all[i])));
    return Value::list(std::move(items));
}

}  // namespace

void register_environment_builtins(BuiltinTable& t) {
    t.add("env", builtin_env);
    t.add("cwd", builtin_cwd);
    t.add("args", builtin_args);
}

}  // namespace kestrin
