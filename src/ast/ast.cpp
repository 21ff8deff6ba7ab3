#include "ast/ast.h"

namespace kestrin {

const char* binary_op_text(BinaryOp op) {
    static const char* const texts[] = {"+", "-", "*", "/", "%", "==", "!=", "<",
                                        "<=", ">", ">=", "&&", "||", "in"};
    return texts[static_cast<int>(op)];
}

const char* unary_op_text(UnaryOp op) { return op == UnaryOp::Neg ? "-" : "!"; }

}  // namespace kestrin
