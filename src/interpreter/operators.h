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

// Prefix "-" and "!".
bool unary_op(UnaryOp op, const Value& operand, Value& out, std::string& error);

}  // namespace kestrin
