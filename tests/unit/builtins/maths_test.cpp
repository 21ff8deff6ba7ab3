// Maths builtins: the int/float rules, wrap-around, saturation and "not handled".
#include <gtest/gtest.h>

#include <cmath>
#include <new>

#include "builtins/builtins.h"
#include "common/values.h"

namespace kestrin {
namespace {

using namespace kestrin::testing;

// The 64-bit bounds probe where Int results wrap, as in abs(kMin) and sum, and where they
// saturate, as in ceil and floor.
const int64_t kMin = INT64_MIN;
const int64_t kMax = INT64_MAX;
const double kNan = std::nan("");
// HUGE_VAL is positive infinity for double, so -kInf is negative infinity.
const double kInf = HUGE_VAL;

TEST(MathsBuiltins, AbsAndPow) {
    // An Int exponent counts only through its low 32 bits: 4294967296 is 2^32, so 3^0 gives 1, and
    // 4294967298 is 2^32+2, so 2^2 gives 4. A negative exponent gives a Float even when those low
    // bits are 0 or read as positive: -4294967295 is -2^32+1, so it gives 2.0. 2^63 wraps to kMin
    // and 2^64 to 0. A Bool is not taken as a number.
    expect_cases({
        {"abs", {I(-7)}, "7"},
        {"abs", {I(kMin)}, "-9223372036854775808"},  // wraps to itself
        {"abs", {F(-0.0)}, "0.0"},
        {"abs", {F(-kInf)}, "inf"},
        {"abs", {S("1")}, "unhandled"},
        {"abs", {}, "unhandled"},
        {"pow", {I(2), I(10)}, "1024"},
        {"pow", {I(2), I(0)}, "1"},
        {"pow", {I(0), I(0)}, "1"},
        {"pow", {I(-3), I(3)}, "-27"},
        {"pow", {I(2), I(63)}, "-9223372036854775808"},
        {"pow", {I(2), I(64)}, "0"},                    // wraps
        {"pow", {I(3), I(4294967296)}, "1"},            // only the low 32 bits count
        {"pow", {I(2), I(4294967298)}, "4"},
        {"pow", {I(2), I(-1)}, "0.5"},
        {"pow", {I(2), I(-4294967296)}, "1.0"},         // low 32 bits 0, still a Float
        {"pow", {I(2), I(-4294967295)}, "2.0"},         // low 32 bits read as +1
        {"pow", {F(2.0), I(3)}, "8.0"},
        {"pow", {I(4), F(0.5)}, "2.0"},
        {"pow", {F(-8.0), F(1.0 / 3)}, "NaN"},
        {"pow", {I(2)}, "unhandled"},
        {"pow", {I(2), S("3")}, "unhandled"},
        {"pow", {B(true), I(3)}, "unhandled"},
    });
}

TEST(MathsBuiltins, FloatFunctions) {
    // Each result is a Float, even for Int input. Out-of-domain input gives NaN, -inf or inf, as
    // the C maths library does.
    expect_cases({
        {"sqrt", {I(16)}, "4.0"},
        {"sqrt", {I(-1)}, "NaN"},
        {"sqrt", {F(2.25)}, "1.5"},
        {"sin", {I(0)}, "0.0"},
        {"cos", {I(0)}, "1.0"},
        {"tan", {F(0.0)}, "0.0"},
        {"log", {I(0)}, "-inf"},
        {"log", {I(1)}, "0.0"},
        {"log10", {I(1000)}, "3.0"},
        {"exp", {I(0)}, "1.0"},
        {"exp", {I(1000)}, "inf"},
        {"sin", {S("1")}, "unhandled"},
        {"log", {N()}, "unhandled"},
        {"exp", {}, "unhandled"},
    });
}

TEST(MathsBuiltins, Rounding) {
    // floor and ceil return Ints by way of a double. 2^53+1 is not representable and lands on
    // 2^53. Results beyond the Int range saturate: 1e300 gives kMax, -inf gives kMin, and NaN
    // gives 0. round keeps a Float a Float, rounds halves away from zero and returns an Int
    // unchanged.
    expect_cases({
        {"floor", {F(2.7)}, "2"},
        {"floor", {F(-2.5)}, "-3"},
        {"ceil", {F(-2.5)}, "-2"},
        {"ceil", {F(2.1)}, "3"},
        {"floor", {I(9007199254740993)}, "9007199254740992"},  // through a float
        {"ceil", {I(kMax)}, "9223372036854775807"},
        {"ceil", {F(1e300)}, "9223372036854775807"},
        {"floor", {F(-kInf)}, "-9223372036854775808"},
        {"floor", {F(kNan)}, "0"},
        {"floor", {S("2")}, "unhandled"},
        {"round", {F(2.5)}, "3.0"},
        {"round", {F(-2.5)}, "-3.0"},
        {"round", {F(2.4)}, "2.0"},
        {"round", {I(7)}, "7"},
        {"round", {I(kMax)}, "9223372036854775807"},  // an Int stays exact
        {"round", {B(true)}, "unhandled"},
    });
}

TEST(MathsBuiltins, MinMax) {
    // Only values of the first argument's kind are compared: min(3, 1.5) skips the Float, and
    // min(1.5, 1) skips the Int. A first argument that is not a number comes back as it is.
    // Comparisons with NaN are false, which is why NaN neither wins nor loses. Ints compare as
    // int64, so kMax and kMax-1 stay distinct although both round to 2^63 as doubles.
    expect_cases({
        {"min", {I(3), F(1.5)}, "3"},  // the Float is skipped
        {"min", {F(1.5), I(1)}, "1.5"},
        {"min", {I(3), I(1), I(2)}, "1"},
        {"max", {L({I(2), I(9), I(9)})}, "9"},
        {"max", {L({F(1.0), F(kNan), F(3.0)})}, "3.0"},  // NaN never replaces
        {"max", {F(kNan), F(3.0)}, "NaN"},                // ... and is never replaced
        {"min", {S("b"), S("a")}, "\"b\""},               // not a number: returned as it is
        {"min", {N(), I(1)}, "null"},
        {"max", {L({I(1)}), I(5)}, "1"},  // a list first: the other arguments are ignored
        {"min", {I(kMax), I(kMax - 1)}, "9223372036854775806"},  // exact beyond 2^53
        {"min", {L({})}, "unhandled"},
        {"min", {}, "unhandled"},
        {"max", {}, "unhandled"},
    });
}

TEST(MathsBuiltins, Sum) {
    // Elements that are not numbers are skipped. With only Ints the sum stays an Int and wraps.
    // One Float makes the result a Float, and each Int is then converted: 2^53+1 becomes 2^53.
    expect_cases({
        {"sum", {L({I(1), I(2)})}, "3"},
        {"sum", {L({I(1), F(2.5), I(1)})}, "4.5"},
        {"sum", {L({I(1), S("x"), B(true), N()})}, "1"},
        {"sum", {L({})}, "0"},
        {"sum", {L({I(kMax), I(1)})}, "-9223372036854775808"},  // wraps in integer mode
        {"sum", {L({I(9007199254740993), F(0.0)})}, "9007199254740992.0"},
        {"sum", {I(1)}, "unhandled"},
        {"sum", {}, "unhandled"},
    });
}

TEST(MathsBuiltins, Range) {
    // A zero step, or a step pointing away from the stop, gives []. Stepping stops before the
    // value would pass the stop or the 64-bit range. From kMin with step kMax the values are
    // -2^63, then -1, then 2^63-2; the next would overflow.
    expect_cases({
        {"range", {I(3)}, "[0, 1, 2]"},
        {"range", {I(0)}, "[]"},
        {"range", {I(-2)}, "[]"},
        {"range", {I(2), I(5)}, "[2, 3, 4]"},
        {"range", {I(5), I(2)}, "[]"},
        {"range", {I(10), I(0), I(-3)}, "[10, 7, 4, 1]"},
        {"range", {I(0), I(10), I(4)}, "[0, 4, 8]"},
        {"range", {I(0), I(5), I(0)}, "[]"},
        {"range", {I(0), I(5), I(-1)}, "[]"},
        // Stops at the 64-bit bounds instead of wrapping around.
        {"range", {I(kMax - 2), I(kMax)}, "[9223372036854775805, 9223372036854775806]"},
        {"range", {I(kMax - 5), I(kMax), I(4)}, "[9223372036854775802, 9223372036854775806]"},
        {"range", {I(kMin + 2), I(kMin), I(-1)}, "[-9223372036854775806, -9223372036854775807]"},
        {"range", {I(kMin), I(kMax), I(kMax)}, "[-9223372036854775808, -1, 9223372036854775806]"},
        {"range", {I(kMax), I(kMin), I(kMin)}, "[9223372036854775807, -1]"},
        {"range", {F(1.0)}, "unhandled"},
        {"range", {I(1), S("2")}, "unhandled"},
        {"range", {I(1), I(2), I(3), I(4)}, "unhandled"},
        {"range", {}, "unhandled"},
    });
}

// A range that can never fit is refused before anything is allocated; run_source
// turns the exception into an error that ends the run.
TEST(MathsBuiltins, RangeBeyondMemoryThrowsBadAlloc) {
    // 10^18 elements cannot be allocated, so the call throws bad_alloc instead of returning a
    // list.
    std::vector<Value> args = {I(1000000000000000000)};
    EXPECT_THROW(call_builtin("range", args), std::bad_alloc);
    // The full span kMin..kMax holds 2^64-1 elements, more than an int64 count can hold, and is
    // refused with the same exception.
    args = {I(kMin), I(kMax)};
    EXPECT_THROW(call_builtin("range", args), std::bad_alloc);
}

}  // namespace
}  // namespace kestrin
