// The `math` module: floor, ceil, sin, cos, tan, log, exp. The constants math.pi and
// math.e are field reads and belong to the evaluator.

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

std::optional<Value> call_math_module(std::string_view function, Args args) {
    if (function == "floor") return rounding<round_down>(args);
    if (function == "ceil") return rounding<round_up>(args);
    // These take the same arguments as the builtins of those names and give the same
    // results.
    if (function == "sin" || function == "cos" || function == "tan" || function == "log" || function == "exp")
        return call_builtin(function, args);
    return std::nullopt;
}

}  // namespace kestrin
