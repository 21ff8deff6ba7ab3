// Maths builtins: abs, pow, sqrt, sin, cos, tan, log, log10, exp, ceil, floor, round,
// min, max, sum, range.

#include <cmath>
#include <utility>

#include "builtins/args.h"
#include "builtins/families.h"
#include "platform/memory_limit.h"

namespace kestrin {
namespace {

// Square-and-multiply in two's complement, wrapping on overflow.
int64_t wrapping_pow(int64_t base, uint32_t exponent) {
    // Unsigned arithmetic wraps modulo 2^64, which after the cast back is two's-complement
    // wrapping. Example: base 3, exponent 3 (binary 11): result 3 and factor 9, then result 27 and
    // factor 81; exponent 0 ends with 27.
    uint64_t result = 1, factor = static_cast<uint64_t>(base);
    while (exponent != 0) {
        if (exponent & 1) result *= factor;
        factor *= factor;
        exponent >>= 1;
    }
    return static_cast<int64_t>(result);
}

std::optional<Value> builtin_abs(Args args) {
    if (args.empty()) return std::nullopt;
    const Value& x = args[0];
    if (x.is_int()) {
        int64_t v = x.as_int();
        return Value::integer(v < 0 ? wrapping_neg(v) : v);
    }
    // A Float goes through fabs, so -0.0 becomes 0.0; any other kind gives no value.
    if (x.is_float()) return Value::floating(std::fabs(x.as_float()));
    return std::nullopt;
}

std::optional<Value> builtin_pow(Args args) {
    if (args.size() < 2 || !args[0].is_number() || !args[1].is_number()) return std::nullopt;
    const Value& a = args[0];
    const Value& b = args[1];
    // Only two Ints stay in Int arithmetic; any Float operand gives a Float from std::pow.
    if (a.is_int() && b.is_int()) {
        // Only the low 32 bits of the exponent count.
        uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(b.as_int()));
        // Example: pow(2, 4294967299) keeps only the low bits, 3, and gives 8.
        if (b.as_int() >= 0) return Value::integer(wrapping_pow(a.as_int(), low));
        // A negative exponent reads its low 32 bits as signed and gives a Float: for pow(2, -1)
        // the low bits 0xFFFFFFFF read as -1, giving 0.5.
        return Value::floating(std::pow(a.number(), static_cast<double>(static_cast<int32_t>(low))));
    }
    return Value::floating(std::pow(a.number(), b.number()));
}

// The builtins that apply one maths function to an Int or a Float.
template <double (*Fn)(double)>
std::optional<Value> float_function(Args args) {
    if (args.empty() || !args[0].is_number()) return std::nullopt;
    // An Int argument is converted to double first; the result is always a Float, so sqrt(-1)
    // gives NaN rather than no value.
    return Value::floating(Fn(args[0].number()));
}

double square_root(double x) { return std::sqrt(x); }
double sine(double x) { return std::sin(x); }
double cosine(double x) { return std::cos(x); }
double tangent(double x) { return std::tan(x); }
double natural_log(double x) { return std::log(x); }
double log_ten(double x) { return std::log10(x); }
double exponential(double x) { return std::exp(x); }
double round_down(double x) { return std::floor(x); }
double round_up(double x) { return std::ceil(x); }

// floor and ceil: the integer of the rounded float; an Int goes through a float too.
template <double (*Fn)(double)>
std::optional<Value> integer_rounding(Args args) {
    if (args.empty() || !args[0].is_number()) return std::nullopt;
    const Value& x = args[0];
    // Example: floor(-2.5) rounds to -3.0 before the conversion and gives Int -3.
    return Value::integer(int_of_float(x.is_int() ? x.number() : Fn(x.as_float())));
}

std::optional<Value> builtin_round(Args args) {
    if (args.empty()) return std::nullopt;
    // An Int comes back unchanged; a Float stays a Float, rounded half away from zero by
    // std::round, so 2.5 gives 3.0 and -2.5 gives -3.0.
    if (args[0].is_int()) return args[0];
    if (args[0].is_float()) return Value::floating(std::round(args[0].as_float()));
    return std::nullopt;
}

// Whether `candidate` replaces `best` in min (want_larger false) or max: only an Int
// against an Int or a Float against a Float, and only when strictly better.
bool beats(const Value& candidate, const Value& best, bool want_larger) {
    // Example: min(1, 0.5) keeps 1, since a Float never replaces an Int; a NaN neither replaces
    // nor is replaced, as every comparison with it is false.
    if (candidate.is_int() && best.is_int())
        return want_larger ? candidate.as_int() > best.as_int() : candidate.as_int() < best.as_int();
    if (candidate.is_float() && best.is_float())
        return want_larger ? candidate.as_float() > best.as_float() : candidate.as_float() < best.as_float();
    return false;
}

std::optional<Value> extreme(Args args, bool want_larger) {
    // A single list argument supplies the candidates, otherwise the arguments do, so max([4, 9])
    // and max(4, 9) both give 9. Ties keep the earlier candidate.
    Args candidates = !args.empty() && args[0].is_list() ? Args(args[0].list_items()) : args;
    // No candidates, as in min() or min([]), gives no value.
    if (candidates.empty()) return std::nullopt;
    const Value* best = &candidates[0];
    for (const Value& c : candidates.subspan(1))
        if (beats(c, *best, want_larger)) best = &c;
    return *best;
}

std::optional<Value> builtin_min(Args args) { return extreme(args, false); }
std::optional<Value> builtin_max(Args args) { return extreme(args, true); }

std::optional<Value> builtin_sum(Args args) {
    if (args.empty() || !args[0].is_list()) return std::nullopt;
    int64_t int_sum = 0;
    double float_sum = 0;
    // The sum stays an Int until the first Float, then carries the Int total over and adds
    // everything in floating point. Example: [1, 2, 0.5, 3] sums 3 as an Int, switches to 3.0,
    // then gives 6.5. Non-numbers are skipped both before and after the switch.
    bool float_mode = false;
    for (const Value& v : args[0].list_items()) {
        if (v.is_float() && !float_mode) {
            float_mode = true;
            float_sum = static_cast<double>(int_sum);
        }
        if (!v.is_number()) continue;
        if (float_mode) float_sum += v.number();
        else int_sum = wrapping_add(int_sum, v.as_int());
    }
    return float_mode ? Value::floating(float_sum) : Value::integer(int_sum);
}

// How many values start, start+step, ... lie before `stop` (above it for a negative
// step). Every one of them is within the 64-bit range, since `stop` is.
uint64_t range_count(int64_t start, int64_t stop, int64_t step) {
    // The distance is taken unsigned so it cannot overflow: start -2^63 and stop 2^63-1 give
    // 2^64-1. Example: start 0, stop 10, step 3 give (10-1)/3 + 1 = 4 values: 0, 3, 6 and 9.
    if (step > 0 && start < stop) {
        uint64_t distance = static_cast<uint64_t>(stop) - static_cast<uint64_t>(start);
        return (distance - 1) / static_cast<uint64_t>(step) + 1;
    }
    if (step < 0 && start > stop) {
        uint64_t distance = static_cast<uint64_t>(start) - static_cast<uint64_t>(stop);
        // 0 minus the step in unsigned form is its magnitude, even for the most negative step.
        return (distance - 1) / (0 - static_cast<uint64_t>(step)) + 1;
    }
    // A zero step, or a step pointing away from stop, gives an empty range.
    return 0;
}

std::optional<Value> builtin_range(Args args) {
    if (args.empty() || args.size() > 3) return std::nullopt;
    for (const Value& a : args)
        if (!a.is_int()) return std::nullopt;
    // One argument is the stop with start 0; two are start and stop; the step defaults to 1.
    // Example: range(5, 0, -2) has distance 5, (5-1)/2 + 1 = 3 values: 5, 3 and 1.
    int64_t start = args.size() == 1 ? 0 : args[0].as_int();
    int64_t stop = args.size() == 1 ? args[0].as_int() : args[1].as_int();
    int64_t step = args.size() == 3 ? args[2].as_int() : 1;
    uint64_t count = range_count(start, stop, step);
    // The count is checked against the memory limit before reserve allocates for it.
    require_memory(count, sizeof(Value));
    std::vector<Value> items;
    items.reserve(count);
    // v runs in unsigned arithmetic, so the addition after the last value may wrap without
    // overflow; only the first count values are used.
    uint64_t v = static_cast<uint64_t>(start);
    for (uint64_t i = 0; i < count; ++i, v += static_cast<uint64_t>(step))
        items.push_back(Value::integer(static_cast<int64_t>(v)));
    return Value::list(std::move(items));
}

}  // namespace

void register_maths_builtins(BuiltinTable& t) {
    t.add("abs", builtin_abs);
    t.add("pow", builtin_pow);
    t.add("sqrt", float_function<square_root>);
    t.add("sin", float_function<sine>);
    t.add("cos", float_function<cosine>);
    t.add("tan", float_function<tangent>);
    t.add("log", float_function<natural_log>);
    t.add("log10", float_function<log_ten>);
    t.add("exp", float_function<exponential>);
    t.add("ceil", integer_rounding<round_up>);
    t.add("floor", integer_rounding<round_down>);
    t.add("round", builtin_round);
    t.add("min", builtin_min);
    t.add("max", builtin_max);
    t.add("sum", builtin_sum);
    t.add("range", builtin_range);
}

}  // namespace kestrin
