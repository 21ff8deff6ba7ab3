// Helpers for tests that call builtins directly.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "builtins/builtins.h"

namespace kestrin::io_test {

inline std::optional<Value> call(std::string_view name, std::initializer_list<Value> args = {}) {
    std::vector<Value> owned(args);
    return call_builtin(name, owned);
}

inline Value str(std::string_view s) { return Value::string(s); }
inline Value num(int64_t n) { return Value::integer(n); }

// "type:display" of a result, "not handled" for no value: one comparable text that
// tells 2 from 2.0 and "null" from null.
inline std::string describe(const std::optional<Value>& v) {
    if (!v) return "not handled";
    return std::string(v->type_name()) + ":" + v->to_display_string();
}

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kestrin-unit-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace kestrin::io_test
