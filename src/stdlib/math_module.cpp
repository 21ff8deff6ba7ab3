// The `math` module: floor, ceil, sin, cos, tan, log, exp. The constants math.pi and
// math.e are field reads and belong to the evaluator.

#include <array>
#include <cmath>

#include "stdlib/modules.h"

namespace kestrin {
namespace {

// Unlike the builtins floor and ceil, these keep an Int as it is and give a Float
// for a Float.
template <double (*Fn)(double)>
std::optional<Value> rounding(Args args) {
    if (args.empty() || !args[0].is_number()) return std::nullopt;
    if (args[0].is_int()) return args[0];
    return Value::floating(Fn(args[0].as_float()));
}

double round_down(double x) { return std::floor(x); }
double round_up(double x) { return std::ceil(x); }

}  // namespace

std::span<const ModuleFunction> math_module() {
    // sin, cos, tan, log and exp take the same arguments as the builtins of those
    // names and give the same results.
    static constexpr std::array<ModuleFunction, 7> functions{{
        {"floor", rounding<round_down>},
        {"ceil", rounding<round_up>},
        {"sin", [](Args args) { return call_builtin("sin", args); }},
        {"cos", [](Args args) { return call_builtin("cos", args); }},
        {"tan", [](Args args) { return call_builtin("tan", args); }},
        {"log", [](Args args) { return call_builtin("log", args); }},
        {"exp", [](Args args) { return call_builtin("exp", args); }},
    }};
    return functions;
}

}  // namespace kestrin
