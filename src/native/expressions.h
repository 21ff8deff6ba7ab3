// Translation of one expression into one C expression of type `Val` that calls the
// runtime prelude. The text never ends in a semicolon and holds no line break.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "native/records.h"
#include "support/result.h"

namespace kestrin::native {

Result<std::string> translate_expr(const CodeGen& cg, const Expr& expr, const EmitCtx& ctx);

// The C texts of `args`, left to right; the first error stops the list.
Result<std::vector<std::string>> translate_args(const CodeGen& cg, const std::vector<ExprPtr>& args,
                                                const EmitCtx& ctx);

// "cons_ID(N, args...)", or "native: bilinmeyen sınıf NAME".
Result<std::string> translate_constructor_call(const CodeGen& cg, std::string_view class_name,
                                               const std::vector<ExprPtr>& args, const EmitCtx& ctx);

// "FN(arg)", or "native: FN 1 argüman ister" unless there is exactly one argument.
Result<std::string> translate_unary_builtin(std::string_view c_function,
                                            const std::vector<std::string>& args);

// The C literal text of an integer and of a float (what goes inside ks_int(...) and
// ks_float(...)).
std::string c_int_literal(int64_t value);
std::string c_float_literal(double value);

}  // namespace kestrin::native
