/*
 * Turns one script expression tree into the text of one C expression that calls the runtime
 * prelude's ks_ functions. translate_expr switches on the node's kind and hands it to a helper for
 * that kind. Each helper translates its subexpressions through translate_expr again and builds its
 * own text with fill and count_then. A helper that meets an unsupported node (a template call, an
 * unknown class, a builtin with the wrong number of arguments) returns an error result instead of
 * text. EmitCtx decides whether a bare name is a local, a field read through self, or self itself.
 */
#include "native/expressions.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include "native/fill.h"
#include "native/names.h"

namespace kestrin::native {

namespace {

using Text = Result<std::string>;

// "COUNT" or "COUNT, t1, t2, ...": the head of every variadic runtime call.
std::string count_then(size_t count, const std::vector<std::string>& texts) {
    // The count comes first because the prelude's variadic functions read it as their fixed
    // argument before taking the rest with va_arg. For example, 2 and {"v_a", "v_b"} give "2, v_a,
    // v_b", and 0 with no texts gives just "0".
    std::string out = std::to_string(count);
    if (!texts.empty()) out += ", " + comma_joined(texts);
    return out;
}

// A bare name counts as a field only inside a method of a model class that declares that field.
// Callers test the locals first, so a local or parameter with the same name hides the field.
bool reads_field(const EmitCtx& ctx, const std::string& name) {
    return ctx.in_method && ctx.is_model && ctx.fields.count(name) != 0;
}

Text translate_list(const CodeGen& cg, const ListLit& e, const EmitCtx& ctx) {
    KS_TRY(items, translate_args(cg, e.elements, ctx));
    // For example, [1, 2] becomes "ks_list(2, ks_int(1), ks_int(2))".
    return fill("ks_list({})", {count_then(e.elements.size(), items)});
}

Text translate_dict(const CodeGen& cg, const DictLit& e, const EmitCtx& ctx) {
    std::vector<std::string> texts;
    // Keys and values alternate in one list, so there are two texts for each entry.
    texts.reserve(e.entries.size() * 2);
    // The key is translated and pushed before its value because ks_dict takes each pair with
    // va_arg in key, value order.
    for (const auto& [key, value] : e.entries) {
        KS_TRY(k, translate_expr(cg, *key, ctx));
        KS_TRY(v, translate_expr(cg, *value, ctx));
        texts.push_back(std::move(k));
        texts.push_back(std::move(v));
    }
    // The count is the number of entries, not the number of texts, because ks_dict reads n pairs.
    // For example, {1: a} gives "ks_dict(1, ks_int(1), v_a)".
    return fill("ks_dict({})", {count_then(e.entries.size(), texts)});
}

std::string translate_ident(const Ident& e, const EmitCtx& ctx) {
    const std::string& name = e.name.text;
    // Outside a method, "this" falls through to the ordinary variable rule below and becomes
    // v_this.
    if (name == "this" && ctx.in_method) return "self";
    if (ctx.locals.count(name) == 0 && reads_field(ctx, name))
        return fill("ks_field_get(self, \"{}\")", {c_escape_string(name)});
    // Any other name becomes a C variable, so x becomes v_x.
    return c_var_name(name);
}

Text translate_assign(const CodeGen& cg, const Assign& e, const EmitCtx& ctx) {
    KS_TRY(value, translate_expr(cg, *e.value, ctx));
    const std::string& name = e.name.text;
    // This follows the same rule as translate_ident. ks_field_set returns the value it stores, so
    // the assignment still has a value when it is used as an operand.
    if (ctx.locals.count(name) == 0 && reads_field(ctx, name))
        return fill("ks_field_set(self, \"{}\", {})", {c_escape_string(name), value});
    // The parentheses let the assignment sit inside any larger C expression, for example "(v_x =
    // ks_int(1))".
    return fill("({} = {})", {c_var_name(name), value});
}

// Each pattern has exactly two holes, and translate_binary relies on that to split it into three
// pieces. The comparisons pass modes 0 to 3 to ks_cmp for <, <=, > and >=. And and Or reduce both
// sides to C truth values. Because C's && and || stop early, the right operand runs only when it
// is needed, and the result is always a bool.
const char* binary_pattern(BinaryOp op) {
    switch (op) {
        case BinaryOp::Add: return "ks_add({}, {})";
        case BinaryOp::Sub: return "ks_sub({}, {})";
        case BinaryOp::Mul: return "ks_mul({}, {})";
        case BinaryOp::Div: return "ks_div({}, {})";
        case BinaryOp::Mod: return "ks_mod({}, {})";
        case BinaryOp::Eq: return "ks_bool(ks_eq({}, {}))";
        case BinaryOp::Ne: return "ks_bool(!ks_eq({}, {}))";
        case BinaryOp::Lt: return "ks_cmp({}, {}, 0)";
        case BinaryOp::Le: return "ks_cmp({}, {}, 1)";
        case BinaryOp::Gt: return "ks_cmp({}, {}, 2)";
        case BinaryOp::Ge: return "ks_cmp({}, {}, 3)";
        case BinaryOp::And: return "ks_bool(ks_truthy({}) && ks_truthy({}))";
        case BinaryOp::Or: return "ks_bool(ks_truthy({}) || ks_truthy({}))";
        case BinaryOp::In: return "ks_in({}, {})";
    }
    return "";
}

// A left-leaning chain `a op b op c ...` nests one call per operator. Its text is
// written in a loop (every pattern's opening part from the top down, the innermost
// left operand, then each operator's middle, right operand and closing part from the
// bottom up), so a chain of any length takes constant native stack and linear time.
Text translate_binary(const CodeGen& cg, const Binary& top, const EmitCtx& ctx) {
    // This collects the left spine of the chain. For a - b - c, the top node is (a - b) - c, the
    // chain holds that node and a - b, and a is the innermost left operand.
    std::vector<const Binary*> chain{&top};
    while (chain.back()->left->kind == ExprKind::Binary) chain.push_back(&chain.back()->left->as<Binary>());
    std::string out;
    for (const Binary* b : chain) {
        std::string_view pattern = binary_pattern(b->op);
        // The opening piece is the text before the first hole, for example "ks_sub(". The top node
        // comes first in the chain, so the outermost call opens first.
        out += pattern.substr(0, pattern.find("{}"));
    }
    // Only the innermost left operand is translated at this point. A right operand that is itself
    // a Binary nests to the right and recurses through translate_expr as usual.
    KS_TRY(innermost, translate_expr(cg, *chain.back()->left, ctx));
    out += innermost;
    // The innermost call closes first, so this loop walks the chain from the bottom up. For a - b
    // + c, the openings "ks_add(ks_sub(" come first, then v_a, then ", v_b)", then ", v_c)",
    // giving "ks_add(ks_sub(v_a, v_b), v_c)".
    for (size_t i = chain.size(); i > 0; --i) {
        const Binary& b = *chain[i - 1];
        std::string_view pattern = binary_pattern(b.op);
        // The middle piece lies between the two holes and the tail comes after the second. For the
        // And pattern, the middle is ") && ks_truthy(" and the tail is "))".
        size_t first = pattern.find("{}"), second = pattern.find("{}", first + 2);
        // Right operands are translated from the innermost upward, which is their source order. A
        // failing operand therefore stops the translation in left-to-right order.
        KS_TRY(right, translate_expr(cg, *b.right, ctx));
        out += pattern.substr(first + 2, second - first - 2);
        out += right;
        out += pattern.substr(second + 2);
    }
    return out;
}

Text translate_unary(const CodeGen& cg, const Unary& e, const EmitCtx& ctx) {
    KS_TRY(operand, translate_expr(cg, *e.operand, ctx));
    // Any operator other than Neg is translated as logical not.
    return fill(e.op == UnaryOp::Neg ? "ks_neg({})" : "ks_not({})", {operand});
}

// The one-argument builtins the back end maps, by script name.
const std::map<std::string, std::string, std::less<>>& unary_builtins() {
    // The table is built once, on first use, and then shared by every call.
    static const std::map<std::string, std::string, std::less<>> table = {
        {"len", "ks_len"},   {"abs", "ks_abs"},   {"type", "ks_type"},
        {"sqrt", "ks_sqrt"}, {"ceil", "ks_ceil"}, {"floor", "ks_floor"},
    };
    return table;
}

Text translate_call(const CodeGen& cg, const Call& e, const EmitCtx& ctx) {
    const std::string& name = e.name.text;
    // A class name is tested before anything else, so a class named like a builtin or a function
    // becomes a constructor call. Its arguments are translated inside translate_constructor_call.
    if (cg.class_ids.count(name) != 0) return translate_constructor_call(cg, name, e.args, ctx);

    KS_TRY(args, translate_args(cg, e.args, ctx));

    if (auto unary = unary_builtins().find(name); unary != unary_builtins().end())
        return translate_unary_builtin(unary->second, args);
    // pow is the one builtin mapped here that takes two arguments, so its count is checked here.
    if (name == "pow") {
        if (args.size() != 2) return fail("native: pow 2 argüman ister");
        return fill("ks_pow({}, {})", {args[0], args[1]});
    }
    // print is variadic and gets a leading count. Every other name is called as a script function,
    // fn_NAME, with its arguments and no count.
    if (name == "print") return fill("ks_print({})", {count_then(args.size(), args)});
    return fill("{}({})", {c_func_name(name), comma_joined(args)});
}

Text translate_method_call(const CodeGen& cg, const MethodCall& e, const EmitCtx& ctx) {
    // The receiver is translated before the arguments. The method name goes in as a C string
    // literal, followed by the count and the arguments.
    KS_TRY(receiver, translate_expr(cg, *e.object, ctx));
    KS_TRY(args, translate_args(cg, e.args, ctx));
    return fill("ks_invoke({}, \"{}\", {})",
                {receiver, c_escape_string(e.method.text), count_then(args.size(), args)});
}

Text translate_field(const CodeGen& cg, const Field& e, const EmitCtx& ctx) {
    KS_TRY(object, translate_expr(cg, *e.object, ctx));
    // In the prelude, ks_field_get gives nil when the object is not an object value.
    return fill("ks_field_get({}, \"{}\")", {object, c_escape_string(e.field.text)});
}

Text translate_index(const CodeGen& cg, const Index& e, const EmitCtx& ctx) {
    KS_TRY(object, translate_expr(cg, *e.object, ctx));
    KS_TRY(index, translate_expr(cg, *e.index, ctx));
    return fill("ks_index_get({}, {})", {object, index});
}

Text translate_index_assign(const CodeGen& cg, const IndexAssign& e, const EmitCtx& ctx) {
    KS_TRY(object, translate_expr(cg, *e.object, ctx));
    KS_TRY(index, translate_expr(cg, *e.index, ctx));
    KS_TRY(value, translate_expr(cg, *e.value, ctx));
    // The object, index and value are translated in source order, and that is also the order of
    // ks_index_set's parameters.
    return fill("ks_index_set({}, {}, {})", {object, index, value});
}

Text translate_field_assign(const CodeGen& cg, const FieldAssign& e, const EmitCtx& ctx) {
    KS_TRY(object, translate_expr(cg, *e.object, ctx));
    KS_TRY(value, translate_expr(cg, *e.value, ctx));
    return fill("ks_field_set({}, \"{}\", {})", {object, c_escape_string(e.field.text), value});
}

Text translate_ternary(const CodeGen& cg, const Ternary& e, const EmitCtx& ctx) {
    KS_TRY(cond, translate_expr(cg, *e.cond, ctx));
    KS_TRY(then_text, translate_expr(cg, *e.then_expr, ctx));
    KS_TRY(else_text, translate_expr(cg, *e.else_expr, ctx));
    // The C conditional tests the condition through ks_truthy and then evaluates only the branch
    // it picks. Both branches are Val, so the result is a Val.
    return fill("(ks_truthy({}) ? {} : {})", {cond, then_text, else_text});
}

// Removes the plus sign and leading zeros of an exponent: "e+16" -> "e16", "e-05" -> "e-5".
std::string compact_exponent(std::string_view scientific) {
    // The input comes from to_chars in scientific format, so it always contains an 'e'. For
    // example, "1e+16" keeps "1e", skips the '+', and appends "16". "1e-05" keeps the '-' and
    // skips the zero to give "1e-5". The loop never skips the last digit, so "e+00" becomes "e0".
    size_t e = scientific.find('e');
    std::string out(scientific.substr(0, e + 1));
    size_t pos = e + 1;
    if (scientific[pos] == '-') out += scientific[pos];
    if (scientific[pos] == '-' || scientific[pos] == '+') ++pos;
    while (pos + 1 < scientific.size() && scientific[pos] == '0') ++pos;
    out.append(scientific.substr(pos));
    return out;
}

}  // namespace

std::string c_int_literal(int64_t value) {
    // The most negative value has no decimal C constant: its magnitude does not fit.
    if (value == std::numeric_limits<int64_t>::min()) return "-9223372036854775807L-1";
    return std::to_string(value);
}

std::string c_float_literal(double value) {
    // NAN and HUGE_VAL are macros from math.h, which the prelude includes.
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-HUGE_VAL" : "HUGE_VAL";
    char buf[64];
    double magnitude = std::fabs(value);
    // Magnitudes of 1e16 and above, and nonzero magnitudes below 1e-4, are written in scientific
    // form, so 1e20 does not become a 21-digit literal. to_chars with no precision gives the
    // shortest text that reads back as the same double.
    if (magnitude >= 1e16 || (magnitude < 1e-4 && magnitude != 0)) {
        auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
        return compact_exponent(std::string_view(buf, end - buf));
    }
    auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed).ptr;
    std::string out(buf, end);
    // Fixed output of a whole number such as 3.0 is "3". Appending ".0" keeps it a double constant
    // in C. Scientific text already has an exponent, so it is a double anyway.
    if (out.find('.') == std::string::npos) out += ".0";
    return out;
}

Result<std::vector<std::string>> translate_args(const CodeGen& cg, const std::vector<ExprPtr>& args,
                                                const EmitCtx& ctx) {
    std::vector<std::string> texts;
    texts.reserve(args.size());
    // The texts come back in argument order, one for each argument.
    for (const ExprPtr& arg : args) {
        KS_TRY(text, translate_expr(cg, *arg, ctx));
        texts.push_back(std::move(text));
    }
    return texts;
}

Result<std::string> translate_constructor_call(const CodeGen& cg, std::string_view class_name,
                                               const std::vector<ExprPtr>& args, const EmitCtx& ctx) {
    auto id = cg.class_ids.find(std::string(class_name));
    // A call with a class name is checked against class_ids before it gets here, so this error is
    // reached only through a New node with an unknown name.
    if (id == cg.class_ids.end()) return fail("native: bilinmeyen sınıf " + std::string(class_name));
    KS_TRY(texts, translate_args(cg, args, ctx));
    // For example, class id 3 with no arguments gives "cons_3(0)".
    return fill("cons_{}({})", {std::to_string(id->second), count_then(texts.size(), texts)});
}

Result<std::string> translate_unary_builtin(std::string_view c_function,
                                            const std::vector<std::string>& args) {
    // The error message names the C function, not the script name.
    if (args.size() != 1) return fail("native: " + std::string(c_function) + " 1 argüman ister");
    return fill("{}({})", {c_function, args[0]});
}

Result<std::string> translate_expr(const CodeGen& cg, const Expr& expr, const EmitCtx& ctx) {
    switch (expr.kind) {
        case ExprKind::IntLit: return fill("ks_int({})", {c_int_literal(expr.as<IntLit>().value)});
        case ExprKind::FloatLit: return fill("ks_float({})", {c_float_literal(expr.as<FloatLit>().value)});
        case ExprKind::StrLit:
            return fill("ks_str(\"{}\")", {c_escape_string(expr.as<StrLit>().value.view())});
        // Booleans become ks_bool(1) or ks_bool(0).
        case ExprKind::BoolLit: return fill("ks_bool({})", {expr.as<BoolLit>().value ? "1" : "0"});
        case ExprKind::NullLit: return std::string("ks_nil()");
        case ExprKind::ListLit: return translate_list(cg, expr.as<ListLit>(), ctx);
        case ExprKind::DictLit: return translate_dict(cg, expr.as<DictLit>(), ctx);
        case ExprKind::Ident: return translate_ident(expr.as<Ident>(), ctx);
        case ExprKind::Binary: return translate_binary(cg, expr.as<Binary>(), ctx);
        case ExprKind::Unary: return translate_unary(cg, expr.as<Unary>(), ctx);
        case ExprKind::Assign: return translate_assign(cg, expr.as<Assign>(), ctx);
        case ExprKind::IndexAssign: return translate_index_assign(cg, expr.as<IndexAssign>(), ctx);
        case ExprKind::FieldAssign: return translate_field_assign(cg, expr.as<FieldAssign>(), ctx);
        case ExprKind::Call: return translate_call(cg, expr.as<Call>(), ctx);
        case ExprKind::MethodCall: return translate_method_call(cg, expr.as<MethodCall>(), ctx);
        case ExprKind::Field: return translate_field(cg, expr.as<Field>(), ctx);
        case ExprKind::Index: return translate_index(cg, expr.as<Index>(), ctx);
        // A New node takes the same constructor path as a call to a class name.
        case ExprKind::New: {
            const New& e = expr.as<New>();
            return translate_constructor_call(cg, e.class_name.text, e.args, ctx);
        }
        case ExprKind::Ternary: return translate_ternary(cg, expr.as<Ternary>(), ctx);
        // Template calls have no native translation, so the whole expression fails with this
        // message.
        case ExprKind::TemplateCall:
            return fail("native: kestrin basma henüz desteklenmiyor (yorumlayıcı ile çalıştırın)");
    }
    // Reached only for a kind outside the enumeration.
    return fail("native: bilinmeyen ifade");
}

}  // namespace kestrin::native
