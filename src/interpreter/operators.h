// Arithmetic, comparison and membership of two values, and the prefix operators.
//
// Integer arithmetic goes through 64-bit floats: "+", "/" and "%" work on the
// integers rounded to floats and back; "-" and "*" compute in floats and convert back
// with saturation; "+" and prefix "-" wrap around on overflow.
#pragma once

#include <cmath>
#include <string>

#include "ast/ast.h"
#include "runtime/numbers.h"
#include "runtime/value.h"

namespace kestrin {

// Whether the comparison `op` (==, !=, <, <=, >, >=) holds for operands whose order
// is `order`: -1 (less), 0 (equal), 1 (greater) or 2 (unordered: a NaN took part).
[[gnu::always_inline]] inline bool comparison_holds(BinaryOp op, int order) {
    switch (op) {
        case BinaryOp::Eq: return order == 0;
        case BinaryOp::Ne: return order != 0;
        case BinaryOp::Lt: return order == -1;
        case BinaryOp::Le: return order == -1 || order == 0;
        case BinaryOp::Gt: return order == 1;
        case BinaryOp::Ge: return order == 1 || order == 0;
        default: return false;
    }
}

constexpr bool is_comparison(BinaryOp op) { return op >= BinaryOp::Eq && op <= BinaryOp::Ge; }

// The order of two floats as `comparison_holds` takes it.
[[gnu::always_inline]] inline int float_order(double x, double y) { return x < y ? -1 : x > y ? 1 : x == y ? 0 : 2; }

// Integers with a magnitude of at most 2^53 are exact as floats, so the operators'
// float-based rules and plain integer arithmetic agree on them.
inline constexpr int64_t kExactIntLimit = int64_t{1} << 53;
inline bool exact_as_float(int64_t v) { return v >= -kExactIntLimit && v <= kExactIntLimit; }

// A right operand known to be below 2^53 in magnitude (an integer literal, checked
// when the code is compiled) needs no range checks of its own. In a comparison the
// left operand needs none either: rounding to a float keeps the order, and an integer
// beyond 2^53 rounds to a float that is still beyond such an operand, so the
// float-based rule and the integer order agree on every left operand.
inline bool below_exact_limit(int64_t v) { return v > -kExactIntLimit && v < kExactIntLimit; }

// The comparison `op` of two integers. False when the float-based rule must decide
// (an order comparison of an operand beyond 2^53); == and != compare exactly.
template <bool SmallRight = false>
[[gnu::always_inline]] inline bool compare_ints(int64_t a, BinaryOp op, int64_t b, bool& holds) {
    if (!SmallRight && op > BinaryOp::Ne && !(exact_as_float(a) && exact_as_float(b))) return false;
    holds = comparison_holds(op, a < b ? -1 : a > b ? 1 : 0);
    return true;
}

// Applies every binary operator except "&&" and "||". On failure returns false and
// leaves the message in `error`.
bool binary_op(const Value& left, BinaryOp op, const Value& right, Value& out, std::string& error);

// Two integers whose exact result has a magnitude of at most 2^53 give the same
// answer under the float-based rules as under plain integer arithmetic. These handle
// that common case without any float conversion; false leaves it to `binary_op`.
template <bool SmallRight = false>
[[gnu::always_inline]] inline bool small_int_arith(int64_t a, BinaryOp op, int64_t b, int64_t& r) {
    if (!exact_as_float(a) || (!SmallRight && !exact_as_float(b))) return false;
    switch (op) {
        case BinaryOp::Add: r = a + b; break;
        case BinaryOp::Sub: r = a - b; break;
        case BinaryOp::Mul:
            if (__builtin_mul_overflow(a, b, &r)) return false;
            break;
        // Truncating division and its remainder; a zero divisor is the general rule's error.
        case BinaryOp::Div:
            if (b == 0) return false;
            r = a / b;
            break;
        case BinaryOp::Mod:
            if (b == 0) return false;
            r = a % b;
            break;
        default: return false;
    }
    return exact_as_float(r);
}

template <bool SmallRight = false>
[[gnu::always_inline]] inline bool small_int_op(int64_t a, BinaryOp op, int64_t b, Value& out) {
    if (is_comparison(op)) {
        bool holds;
        if (!compare_ints<SmallRight>(a, op, b, holds)) return false;
        out = Value::boolean(holds);
        return true;
    }
    int64_t r;
    if (!small_int_arith<SmallRight>(a, op, b, r)) return false;
    out = Value::integer(r);
    return true;
}

// The truth of `a Op b` for two integers, as `small_int_op` decides it: the comparison
// itself, or whether the arithmetic result is non-zero.
template <BinaryOp Op, bool SmallRight = false>
[[gnu::always_inline]] inline bool small_int_truth(int64_t a, int64_t b, bool& truth) {
    if constexpr (is_comparison(Op)) {
        return compare_ints<SmallRight>(a, Op, b, truth);
    } else {
        int64_t r;
        if (!small_int_arith<SmallRight>(a, Op, b, r)) return false;
        truth = r != 0;
        return true;
    }
}

// The operators on two numbers of which at least one is a float, computed on their
// float values. False for a zero divisor ("/" and "%") and for the operators that are
// not arithmetic or comparison, which the general rule decides.
[[gnu::always_inline]] inline bool float_op(double a, BinaryOp op, double b, Value& out) {
    switch (op) {
        case BinaryOp::Add: out = Value::floating(a + b); return true;
        case BinaryOp::Sub: out = Value::floating(a - b); return true;
        case BinaryOp::Mul: out = Value::floating(a * b); return true;
        case BinaryOp::Div:
            if (b == 0.0) return false;
            out = Value::floating(a / b);
            return true;
        case BinaryOp::Mod:
            if (b == 0.0) return false;
            out = Value::floating(std::fmod(a, b));
            return true;
        case BinaryOp::Eq:
        case BinaryOp::Ne:
        case BinaryOp::Lt:
        case BinaryOp::Le:
        case BinaryOp::Gt:
        case BinaryOp::Ge: out = Value::boolean(comparison_holds(op, float_order(a, b))); return true;
        default: return false;
    }
}

// The operators computed without the general rule: two integers as `small_int_op`
// takes them, two floats, and two strings compared with == or != (which is
// `values_equal`, as in the general rule).
[[gnu::always_inline]] inline bool quick_op(const Value& a, BinaryOp op, const Value& b, Value& out) {
    if (a.is_int() && b.is_int()) return small_int_op(a.as_int(), op, b.as_int(), out);
    if (a.is_float() && b.is_float()) return float_op(a.as_float(), op, b.as_float(), out);
    if ((op == BinaryOp::Eq || op == BinaryOp::Ne) && a.is_string() && b.is_string()) {
        out = Value::boolean(values_equal(a, b) == (op == BinaryOp::Eq));
        return true;
    }
    return false;
}

// Prefix "-" and "!".
bool unary_op(UnaryOp op, const Value& operand, Value& out, std::string& error);

}  // namespace kestrin
