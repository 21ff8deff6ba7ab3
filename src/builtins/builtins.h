// The builtin functions that scripts call by a bare name.
//
// Each family of builtins lives in its own file and registers its names with
// `register_*_builtins` (families.h). A builtin answers with a value, or with no value
// ("not handled": unknown arguments), which lets the caller go on to classes and user
// functions. Builtins never raise a script error and never run script code.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/value.h"

namespace kestrin {

using Args = std::span<const Value>;
using BuiltinFn = std::optional<Value> (*)(Args args);

class BuiltinTable {
public:
    void add(std::string_view name, BuiltinFn fn);
    // The slot of `name`, or -1 when no builtin has that name.
    int32_t slot_of(std::string_view name) const;
    BuiltinFn at(int32_t slot) const { return fns_[slot]; }
    // Every registered name, in registration order.
    const std::vector<std::string>& names() const { return names_; }

private:
    std::vector<std::string> names_;
    std::vector<BuiltinFn> fns_;
};

// The table of every builtin, built on first use.
const BuiltinTable& builtin_table();

// Runs the builtin `name` on `args`; no value when there is no such builtin or it
// does not handle these arguments.
std::optional<Value> call_builtin(std::string_view name, Args args);

}  // namespace kestrin
