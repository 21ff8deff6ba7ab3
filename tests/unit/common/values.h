// Test helpers: short makers for argument values, a call of a builtin by name, and a
// text for a result that shows its kinds (strings quoted at every depth, so the Int 1
// and the text "1" differ; floats keep their ".0").
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builtins/builtins.h"
#include "runtime/value.h"

namespace kestrin::testing {

inline Value I(int64_t v) { return Value::integer(v); }
inline Value F(double v) { return Value::floating(v); }
inline Value S(std::string_view v) { return Value::string(v); }
inline Value B(bool v) { return Value::boolean(v); }
inline Value N() { return Value::null(); }
inline Value L(std::initializer_list<Value> items) { return Value::list(std::vector<Value>(items)); }

inline void append_described(std::string& out, const Value& v) {
    switch (v.kind()) {
        case ValueKind::String:
            out += '"';
            out += v.as_string();
            out += '"';
            return;
        case ValueKind::List: {
            out += '[';
            const std::vector<Value>& items = v.list_items();
            for (size_t i = 0; i < items.size(); ++i) {
                if (i > 0) out += ", ";
                append_described(out, items[i]);
            }
            out += ']';
            return;
        }
        case ValueKind::Dict: {
            out += '{';
            const auto& entries = v.dict_map().entries();
            for (size_t i = 0; i < entries.size(); ++i) {
                if (i > 0) out += ", ";
                out += '"';
                out += entries[i].key.view();
                out += "\": ";
                append_described(out, entries[i].value);
            }
            out += '}';
            return;
        }
        default: v.append_display(out);
    }
}

inline std::string describe(const Value& v) {
    std::string out;
    append_described(out, v);
    return out;
}

// The result text, or "unhandled" for no value.
inline std::string describe(const std::optional<Value>& v) { return v ? describe(*v) : "unhandled"; }

// Calls the builtin `name` with `args`.
inline std::optional<Value> call(std::string_view name, std::initializer_list<Value> args = {}) {
    std::vector<Value> owned(args);
    return call_builtin(name, owned);
}

// One call and its expected result text.
struct CallCase {
    std::string name;
    std::vector<Value> args;
    std::string want;
};

// Runs each builtin call and compares its result text.
inline void expect_cases(const std::vector<CallCase>& cases) {
    for (const CallCase& c : cases)
        EXPECT_EQ(describe(call_builtin(c.name, c.args)), c.want)
            << c.name << describe(Value::list(c.args));
}

}  // namespace kestrin::testing
