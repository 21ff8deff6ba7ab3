/*
 * Implements the general rule for binary and prefix operators. binary_op sends each operator to a
 * helper that checks the operand types, then writes `out`, or leaves a message in `error` and
 * returns false. Integer operands keep integer results but are computed through doubles, while
 * mixed numbers give floats. Equality goes to values_equal, order comparisons to an order code
 * that comparison_holds reads, and "&&" and "||" are not handled.
 */
#include "interpreter/operators.h"

#include <cmath>

namespace kestrin {
namespace {

// An integer taken to its float value and back.
int64_t float_rounded(int64_t v) { return int_of_float(static_cast<double>(v)); }

std::string two_types(const Value& a, const Value& b) {
    return std::string(a.type_name()) + " ve " + b.type_name();
}

// Rounding example: 2^53 + 1 is not a double, so float_rounded turns it into 2^53 and (2^53 + 1) +
// 0 gives 2^53. The sum then wraps instead of overflowing.
bool add(const Value& a, const Value& b, Value& out, std::string& error) {
    // Any string operand wins, so 1 + "a" concatenates display forms rather than failing.
    if (a.is_string() || b.is_string()) {
        out = concat_display(a, b);
        return true;
    }
    if (a.is_int() && b.is_int()) {
        out = Value::integer(wrapping_add(float_rounded(a.as_int()), float_rounded(b.as_int())));
        return true;
    }
    if (a.is_number() && b.is_number()) {
        out = Value::floating(a.number() + b.number());
        return true;
    }
    error = "'+' bu tipler için desteklenmiyor: " + two_types(a, b);
    return false;
}

bool subtract_or_multiply(const Value& a, BinaryOp op, const Value& b, Value& out,
                          std::string& error) {
    if (!a.is_number() || !b.is_number()) {
        error = std::string("'") + binary_op_text(op) + "' yalnızca sayılarda kullanılır: " + two_types(a, b);
        return false;
    }
    // Any op other than Sub multiplies, since only Sub and Mul reach here. For two ints the double
    // result goes back through int_of_float, so 2^62 * 4, beyond the int range, saturates.
    double r = op == BinaryOp::Sub ? a.number() - b.number() : a.number() * b.number();
    out = a.is_int() && b.is_int() ? Value::integer(int_of_float(r)) : Value::floating(r);
    return true;
}

bool divide(const Value& a, const Value& b, Value& out, std::string& error) {
    if (!a.is_number() || !b.is_number()) {
        error = "'/' yalnızca sayılarda kullanılır: " + two_types(a, b);
        return false;
    }
    if (a.is_int() && b.is_int()) {
        // Checking the raw divisor is enough: a non-zero integer never rounds to 0.0, so `y` below
        // is never 0. Division truncates toward zero, so -7 / 2 is -3.
        if (b.as_int() == 0) { error = "Sıfıra bölme hatası"; return false; }
        int64_t x = float_rounded(a.as_int()), y = float_rounded(b.as_int());
        // The one quotient C++ cannot form (minimum / -1) wraps to the minimum.
        out = Value::integer(y == -1 ? wrapping_neg(x) : x / y);
        return true;
    }
    if (b.number() == 0.0) { error = "Sıfıra bölme hatası"; return false; }
    out = Value::floating(a.number() / b.number());
    return true;
}

bool remainder(const Value& a, const Value& b, Value& out, std::string& error) {
    if (!a.is_number() || !b.is_number()) {
        error = "'%' yalnızca sayılarda kullanılır: " + two_types(a, b);
        return false;
    }
    if (a.is_int() && b.is_int()) {
        if (b.as_int() == 0) { error = "Sıfıra göre mod alma hatası"; return false; }
        int64_t x = float_rounded(a.as_int()), y = float_rounded(b.as_int());
        // x % -1 is always 0, and computing it for the minimum integer would overflow. Otherwise
        // the sign follows the dividend: -7 % 3 is -1.
        out = Value::integer(y == -1 ? 0 : x % y);
        return true;
    }
    if (b.number() == 0.0) { error = "Sıfıra göre mod alma hatası"; return false; }
    // fmod also keeps the dividend's sign: fmod(-7.5, 2) is -1.5.
    out = Value::floating(std::fmod(a.number(), b.number()));
    return true;
}

bool compare(const Value& a, BinaryOp op, const Value& b, Value& out, std::string& error) {
    int order;  // -1, 0, 1; 2 when unordered (NaN)
    if (a.is_number() && b.is_number()) {
        double x = a.number(), y = b.number();
        // With a NaN none of <, > and == holds, so order is 2 and every order comparison is false.
        order = x < y ? -1 : x > y ? 1 : x == y ? 0 : 2;
    } else if (a.is_string() && b.is_string()) {
        // Strings order by bytes, so "B" sorts before "a".
        int c = a.as_string().compare(b.as_string());
        order = c < 0 ? -1 : c > 0 ? 1 : 0;
    } else {
        error = std::string("'") + binary_op_text(op) + "' karşılaştırması bu tiplerde geçersiz: " +
                two_types(a, b);
        return false;
    }
    out = Value::boolean(comparison_holds(op, order));
    return true;
}

// List elements match by values_equal. Substring search and dict key lookup take only string
// needles. Any other haystack gives false rather than an error, as in 1 in 5.
bool contains(const Value& needle, const Value& haystack) {
    switch (haystack.kind()) {
        case ValueKind::List:
            for (const Value& v : haystack.list_items())
                if (values_equal(needle, v)) return true;
            return false;
        case ValueKind::String:
            return needle.is_string() && haystack.as_string().find(needle.as_string()) != std::string_view::npos;
        case ValueKind::Dict:
            return needle.is_string() && haystack.dict_map().contains(needle.as_string());
        default: return false;
    }
}

}  // namespace

bool binary_op(const Value& a, BinaryOp op, const Value& b, Value& out, std::string& error) {
    switch (op) {
        case BinaryOp::Add: return add(a, b, out, error);
        case BinaryOp::Sub:
        case BinaryOp::Mul: return subtract_or_multiply(a, op, b, out, error);
        case BinaryOp::Div: return divide(a, b, out, error);
        case BinaryOp::Mod: return remainder(a, b, out, error);
        case BinaryOp::Eq: out = Value::boolean(values_equal(a, b)); return true;
        case BinaryOp::Ne: out = Value::boolean(!values_equal(a, b)); return true;
        case BinaryOp::Lt:
        case BinaryOp::Le:
        case BinaryOp::Gt:
        case BinaryOp::Ge: return compare(a, op, b, out, error);
        case BinaryOp::In: out = Value::boolean(contains(a, b)); return true;
        case BinaryOp::And:
        // And and Or fall through to the unknown-operator error.
        case BinaryOp::Or: break;  // evaluated lazily by the evaluator
    }
    error = std::string("Bilinmeyen operatör: ") + binary_op_text(op);
    return false;
}

// Any op other than Not is negation. Not never fails. Negating an int wraps, so the minimum stays
// the minimum, and a non-number is an error.
bool unary_op(UnaryOp op, const Value& v, Value& out, std::string& error) {
    if (op == UnaryOp::Not) {
        out = Value::boolean(!v.is_truthy());
        return true;
    }
    if (v.is_int()) { out = Value::integer(wrapping_neg(v.as_int())); return true; }
    if (v.is_float()) { out = Value::floating(-v.as_float()); return true; }
    error = "Type error in unary operation";
    return false;
}

}  // namespace kestrin
