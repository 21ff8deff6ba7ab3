// Arithmetic, comparison and membership of two values, and the prefix operators.
//
// Integer arithmetic goes through 64-bit floats: "+", "/" and "%" work on the
// integers rounded to floats and back; "-" and "*" compute in floats and convert back
// with saturation; "+" and prefix "-" wrap around on overflow.
#pragma once

#include <string>

#include "ast/ast.h"
#include "interpreter/value.h"

namespace kestrin {

// The integer of a float: truncation toward zero, saturating; NaN gives 0.
int64_t int_of_float(double d);

// Applies every binary operator except "&&" and "||". On failure returns false and
// leaves the message in `error`.
bool binary_op(const Value& left, BinaryOp op, const Value& right, Value& out, std::string& error);

// Two integers whose exact result has a magnitude of at most 2^53 give the same
// answer under the float-based rules as under plain integer arithmetic. This handles
// that common case without any float conversion; false leaves it to `binary_op`.
[[gnu::always_inline]] inline bool small_int_op(int64_t a, BinaryOp op, int64_t b, Value& out) {
    constexpr int64_t kExact = int64_t{1} << 53;
    if (a < -kExact || a > kExact || b < -kExact || b > kExact) return false;
    int64_t r;
    switch (op) {
        case BinaryOp::Add: r = a + b; break;
        case BinaryOp::Sub: r = a - b; break;
        case BinaryOp::Mul:
            if (__builtin_mul_overflow(a, b, &r)) return false;
            break;
        case BinaryOp::Lt: out = Value::boolean(a < b); return true;
        case BinaryOp::Le: out = Value::boolean(a <= b); return true;
        case BinaryOp::Gt: out = Value::boolean(a > b); return true;
        case BinaryOp::Ge: out = Value::boolean(a >= b); return true;
        case BinaryOp::Eq: out = Value::boolean(a == b); return true;
        case BinaryOp::Ne: out = Value::boolean(a != b); return true;
        default: return false;
    }
    if (r < -kExact || r > kExact) return false;
    out = Value::integer(r);
    return true;
}

// Prefix "-" and "!".
bool unary_op(UnaryOp op, const Value& operand, Value& out, std::string& error);

}  // namespace kestrin
