// File and directory builtins: read_file, write_file, append_file, file_exists,
// delete_file, list_dir, make_dir. Paths are used as given, relative to the current
// directory; what is written is always the display text of the content.

#include "builtins/files.h"

#include "builtins/families.h"
#include "platform/file_system.h"
#include "platform/text_file.h"
#include "support/utf8.h"

namespace kestrin {
namespace {

// Runs `action` on the path in the first argument. Fewer than `needed` arguments or a
// path that is not a string: not handled; a path the system cannot take: `refused`.
template <class Action>
std::optional<Value> with_path(Args args, size_t needed, Value refused, Action action) {
    if (args.size() < needed || !args[0].is_string()) return std::nullopt;
    std::optional<std::filesystem::path> path = to_platform_path(args[0].as_string());
    if (!path) return refused;
    return action(*path);
}

Value string_list(const std::vector<std::string>& names) {
    std::vector<Value> items;
    items.reserve(names.size());
    for (const std::string& name : names) items.push_back(Value::string(utf8::sanitize(name)));
    return Value::list(std::move(items));
}

std::optional<Value> builtin_list_dir(Args args) {
    return with_path(args, 1, Value::null(), [](const std::filesystem::path& path) {
        std::optional<std::vector<std::string>> names = list_directory(path);
        return names ? string_list(*names) : Value::null();
    });
}

std::optional<Value> builtin_make_dir(Args args) {
    return with_path(args, 1, Value::boolean(false), [](const std::filesystem::path& path) {
        return Value::boolean(make_directories(path));
    });
}

}  // namespace

std::optional<Value> builtin_read_file(Args args) {
    return with_path(args, 1, Value::null(), [](const std::filesystem::path& path) {
        Result<std::string> text = read_text_file(path);
        return text ? Value::string(*text) : Value::null();
    });
}

std::optional<Value> builtin_write_file(Args args) {
    return with_path(args, 2, Value::boolean(false), [&](const std::filesystem::path& path) {
        return Value::boolean(write_file(path, args[1].to_display_string()).ok());
    });
}

std::optional<Value> builtin_append_file(Args args) {
    return with_path(args, 2, Value::boolean(false), [&](const std::filesystem::path& path) {
        return Value::boolean(append_file(path, args[1].to_display_string()).ok());
    });
}

std::optional<Value> builtin_file_exists(Args args) {
    return with_path(args, 1, Value::boolean(false), [](const std::filesystem::path& path) {
        return Value::boolean(path_exists(path));
    });
}

std::optional<Value> builtin_delete_file(Args args) {
    return with_path(args, 1, Value::boolean(false), [](const std::filesystem::path& path) {
        return Value::boolean(remove_file(path));
    });
}

void register_file_builtins(BuiltinTable& t) {
    t.add("read_file", builtin_read_file);
    t.add("write_file", builtin_write_file);
    t.add("append_file", builtin_append_file);
    t.add("file_exists", builtin_file_exists);
    t.add("delete_file", builtin_delete_file);
    t.add("list_dir", builtin_list_dir);
    t.add("make_dir", builtin_make_dir);
}

}  // namespace kestrin
