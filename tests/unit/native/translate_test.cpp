// Script text in, C text out: expressions, statements and the layout of whole
// programs, plus the constructs the back end refuses.
#include <gtest/gtest.h>

#include <string>

#include "native/expressions.h"
#include "native/prelude.h"
#include "native/scan.h"
#include "native/statements.h"
#include "parser/parse.h"

namespace kestrin::native {
namespace {

// Context for top-level code, with x, c and xs as known locals. NativeStatements.MainProgramTable
// copies it and clears in_main, so that `return` is written as a function return and not as ending
// the program.
EmitCtx main_ctx() {
    EmitCtx ctx;
    ctx.locals = {"x", "c", "xs"};
    ctx.in_main = true;
    return ctx;
}

// A method context with one field, `count`. `is_model` decides whether a bare `count` means that
// field (model) or a plain variable v_count (class).
EmitCtx model_ctx(bool is_model) {
    EmitCtx ctx;
    ctx.fields = {"count"};
    ctx.in_method = true;
    ctx.is_model = is_model;
    return ctx;
}

// Parses one expression and translates it. The default CodeGen knows no classes. Parse failures
// come back prefixed "parse: " so they are told apart from translation refusals.
Result<std::string> expr_c(std::string_view source, const EmitCtx& ctx, const CodeGen& cg = {}) {
    auto expr = parse_expression_source(source);
    if (!expr) return fail("parse: " + expr.error());
    return translate_expr(cg, **expr, ctx);
}

// The C text, or the error marked as such, so a mismatch shows either.
std::string text(Result<std::string> r) { return r ? *r : "error: " + r.error(); }

// Every "#" in `text` becomes `first`, every "$" becomes first + 1.
std::string numbered(std::string text, uint64_t first) {
    // The for-in counter keeps growing across translations, so tests read its next value first and
    // substitute it here. For example, numbered("__it# __it$", 7) gives "__it7 __it8".
    std::string out;
    for (char ch : text) {
        if (ch == '#') out += std::to_string(first);
        else if (ch == '$') out += std::to_string(first + 1);
        else out += ch;
    }
    return out;
}

// Translates each top-level statement at nesting level 1, four spaces as in the expected texts,
// each with a fresh CodeGen. No locals are declared here; only the statement lines are produced.
Result<std::string> stmts_c(std::string_view source, const EmitCtx& ctx) {
    auto program = parse_source(source);
    if (!program) return fail("parse: " + program.error());
    std::string out;
    for (const StmtPtr& stmt : *program) {
        auto lines = translate_stmt(CodeGen{}, *stmt, 1, ctx);
        // The first failing statement's error is returned as is, and the statements after it are
        // not translated.
        if (!lines) return lines;
        out += *lines;
    }
    return out;
}

// Runs the whole parse and generate path. EXPECT is used because the helper returns a value. On
// failure it returns an empty string, so the caller's find checks also fail after the cause has
// been reported.
std::string generated(std::string_view source) {
    auto program = parse_source(source);
    EXPECT_TRUE(program.ok()) << program.error();
    if (!program) return {};
    auto c = generate_c_program(*program);
    EXPECT_TRUE(c.ok()) << c.error();
    return c ? *c : std::string();
}

// Expects generation to fail and returns its message. If generation succeeds it returns an empty
// string, so the caller's comparison with the expected message fails too.
std::string refusal(std::string_view source) {
    auto program = parse_source(source);
    EXPECT_TRUE(program.ok()) << program.error();
    if (!program) return {};
    auto c = generate_c_program(*program);
    EXPECT_FALSE(c.ok()) << source;
    return c ? std::string() : c.error();
}

// The part of a generated file after the prelude and its empty line.
std::string after_prelude(const std::string& c) {
    // Every generated file must begin with the prelude text followed by exactly one extra line
    // end.
    std::string head = std::string(prelude_text()) + "\n";
    EXPECT_EQ(c.compare(0, head.size(), head), 0);
    return c.substr(head.size());
}

// Expressions in top-level context, with no classes known.
TEST(NativeExpressions, MainProgramTable) {
    // Some rules read from this table: comparisons use ks_cmp with 0 to 3 for <, <=, > and >=.
    // `!=` negates ks_eq inside ks_bool. Both `&&` and `or` use C's own short-circuit operators on
    // ks_truthy results. Variadic helpers take the argument count first. Any call that is not a
    // mapped builtin becomes fn_ plus the name, `str` included.
    const std::pair<const char*, const char*> cases[] = {
        {"3", "ks_int(3)"},
        {"2.0", "ks_float(2.0)"},
        {"0.00001", "ks_float(1e-5)"},
        {"0.0001", "ks_float(0.0001)"},
        {"true", "ks_bool(1)"},
        {"false", "ks_bool(0)"},
        {"null", "ks_nil()"},
        {"\"a\\n\\\"b\"", "ks_str(\"a\\n\\\"b\")"},
        {"x + 1 * 2", "ks_add(v_x, ks_mul(ks_int(1), ks_int(2)))"},
        {"x - 1 / 2 % 3", "ks_sub(v_x, ks_mod(ks_div(ks_int(1), ks_int(2)), ks_int(3)))"},
        {"x == 1", "ks_bool(ks_eq(v_x, ks_int(1)))"},
        {"x != 1", "ks_bool(!ks_eq(v_x, ks_int(1)))"},
        {"x < 1", "ks_cmp(v_x, ks_int(1), 0)"},
        {"x <= 1", "ks_cmp(v_x, ks_int(1), 1)"},
        {"x > 1", "ks_cmp(v_x, ks_int(1), 2)"},
        {"x >= 1", "ks_cmp(v_x, ks_int(1), 3)"},
        {"x && c", "ks_bool(ks_truthy(v_x) && ks_truthy(v_c))"},
        {"x or c", "ks_bool(ks_truthy(v_x) || ks_truthy(v_c))"},
        {"x in xs", "ks_in(v_x, v_xs)"},
        {"-x", "ks_neg(v_x)"},
        {"not x", "ks_not(v_x)"},
        {"x = 5", "(v_x = ks_int(5))"},
        {"x = c = 1", "(v_x = (v_c = ks_int(1)))"},
        {"x[0]", "ks_index_get(v_x, ks_int(0))"},
        {"x[0] = 1", "ks_index_set(v_x, ks_int(0), ks_int(1))"},
        {"x.f", "ks_field_get(v_x, \"f\")"},
        {"x.f = 1", "ks_field_set(v_x, \"f\", ks_int(1))"},
        {"x.m(1, 2)", "ks_invoke(v_x, \"m\", 2, ks_int(1), ks_int(2))"},
        {"x.m()", "ks_invoke(v_x, \"m\", 0)"},
        {"string.upper(x)", "ks_invoke(v_string, \"upper\", 1, v_x)"},
        {"[1, 2]", "ks_list(2, ks_int(1), ks_int(2))"},
        {"[]", "ks_list(0)"},
        {"{\"a\": 1, x: 2}", "ks_dict(2, ks_str(\"a\"), ks_int(1), v_x, ks_int(2))"},
        {"{}", "ks_dict(0)"},
        {"len(x)", "ks_len(v_x)"},
        {"abs(x)", "ks_abs(v_x)"},
        {"type(x)", "ks_type(v_x)"},
        {"sqrt(x)", "ks_sqrt(v_x)"},
        {"ceil(x)", "ks_ceil(v_x)"},
        {"floor(x)", "ks_floor(v_x)"},
        {"pow(2, 3)", "ks_pow(ks_int(2), ks_int(3))"},
        {"print()", "ks_print(0)"},
        {"print(x, 1)", "ks_print(2, v_x, ks_int(1))"},
        {"greet(x)", "fn_greet(v_x)"},
        {"str(x)", "fn_str(v_x)"},
        {"c ? 1 : 2", "(ks_truthy(v_c) ? ks_int(1) : ks_int(2))"},
        {"this", "v_this"},
        {"sayı", "v_say_"},
    };
    // ASSERT stops at the first expression that fails to translate, since comparing its text would
    // add nothing.
    for (const auto& [source, want] : cases) {
        auto c = expr_c(source, main_ctx());
        ASSERT_TRUE(c.ok()) << source << ": " << c.error();
        EXPECT_EQ(*c, want) << source;
    }
}

TEST(NativeExpressions, FieldsAsNamesOnlyInModelMethods) {
    // Each row is the model flag, the source and the expected C. In a model method a bare field
    // name reads and writes through `self`, just as `this.` does. In a plain class method the same
    // name is an ordinary variable.
    const std::tuple<bool, const char*, const char*> cases[] = {
        {true, "count + 1", "ks_add(ks_field_get(self, \"count\"), ks_int(1))"},
        {true, "count = 0", "ks_field_set(self, \"count\", ks_int(0))"},
        {true, "this.count", "ks_field_get(self, \"count\")"},
        {true, "this.show()", "ks_invoke(self, \"show\", 0)"},
        {false, "count + 1", "ks_add(v_count, ks_int(1))"},
        {false, "count = 0", "(v_count = ks_int(0))"},
    };
    for (const auto& [is_model, source, want] : cases) {
        auto c = expr_c(source, model_ctx(is_model));
        ASSERT_TRUE(c.ok()) << source << ": " << c.error();
        EXPECT_EQ(*c, want) << source;
    }
    // A local of the field's name hides the field.
    EmitCtx ctx = model_ctx(true);
    // Declaring the name as a local is enough to take it back from the field, even in a model.
    ctx.locals.insert("count");
    EXPECT_EQ(text(expr_c("count = count", ctx)), "(v_count = v_count)");
}

TEST(NativeExpressions, ClassNamesBuildObjects) {
    // Maps class names to ids. "len" is given id 0 to test precedence against the builtin of that
    // name.
    CodeGen cg;
    cg.class_ids = {{"P", 1}, {"len", 0}};
    // A bare call and `new` both go to cons_<id>, with the argument count first. For example, P(1,
    // 2, 3) gives cons_1(3, …).
    EXPECT_EQ(text(expr_c("P(1, 2, 3)", main_ctx(), cg)), "cons_1(3, ks_int(1), ks_int(2), ks_int(3))");
    EXPECT_EQ(text(expr_c("new P()", main_ctx(), cg)), "cons_1(0)");
    // A class wins over a mapped builtin of the same name.
    EXPECT_EQ(text(expr_c("len(x)", main_ctx(), cg)), "cons_0(1, v_x)");
}

// Each message names the runtime function or construct and, for the builtins, how many arguments
// it takes.
TEST(NativeExpressions, Refusals) {
    const std::pair<const char*, const char*> cases[] = {
        {"len(x, 1)", "native: ks_len 1 argüman ister"},
        {"floor()", "native: ks_floor 1 argüman ister"},
        {"pow(2)", "native: pow 2 argüman ister"},
        {"new Q()", "native: bilinmeyen sınıf Q"},
        {"T!(1)", "native: kestrin basma henüz desteklenmiyor (yorumlayıcı ile çalıştırın)"},
        {"T!*xs", "native: kestrin basma henüz desteklenmiyor (yorumlayıcı ile çalıştırın)"},
        // The first error inside the operands wins over the enclosing one.
        {"pow(len(), 1, 2)", "native: ks_len 1 argüman ister"},
    };
    // A successful translation here fails the case before its message is compared.
    for (const auto& [source, want] : cases) {
        auto c = expr_c(source, main_ctx());
        ASSERT_FALSE(c.ok()) << source;
        EXPECT_EQ(c.error(), want) << source;
    }
}

// Conditions always pass through ks_truthy. `elif` becomes an `if` inside the `else`, one level
// deeper, so a long else-if chain grows in nesting depth. `loop i in 0..3` counts up while below
// 3, so 3 itself is left out. An empty `for` condition is written as 1. `let x` only assigns,
// since declarations are written separately from the collected locals.
TEST(NativeStatements, MainProgramTable) {
    EmitCtx ctx = main_ctx();
    ctx.in_main = false;
    const std::pair<const char*, const char*> cases[] = {
        {"let x = 1", "    v_x = ks_int(1);\n"},
        {"let x", "    v_x = ks_nil();\n"},
        {"x = 2", "    (v_x = ks_int(2));\n"},
        {"return;", "    return ks_leave(ks_nil());\n"},
        {"return x", "    return ks_leave(v_x);\n"},
        {"if c { x = 1 } else { x = 2 }",
         "    if (ks_truthy(v_c)) {\n        (v_x = ks_int(1));\n    } else {\n        (v_x = ks_int(2));\n    }\n"},
        {"if c { }", "    if (ks_truthy(v_c)) {\n    }\n"},
        {"if c { } elif x { } else { }",
         "    if (ks_truthy(v_c)) {\n    } else {\n        if (ks_truthy(v_x)) {\n        } else {\n"
         "        }\n    }\n"},
        {"while c { }", "    while (ks_truthy(v_c)) {\n    }\n"},
        {"loop { }", "    while (ks_truthy(ks_bool(1))) {\n    }\n"},
        {"loop i in 0..3 { }",
         "    for (v_i = ks_int(0); ks_truthy(ks_cmp(v_i, ks_int(3), 0)); (v_i = ks_add(v_i, ks_int(1)))) {\n"
         "    }\n"},
        {"for (let i = 0; ; ) { }", "    for (v_i = ks_int(0); 1; ) {\n    }\n"},
        // An expression init runs like a let init.
        {"for (x = 0; x < 2; x = x + 1) { }",
         "    for ((v_x = ks_int(0)); ks_truthy(ks_cmp(v_x, ks_int(2), 0)); (v_x = ks_add(v_x, ks_int(1)))) {\n"
         "    }\n"},
        {"for (; c; ) { }", "    for (; ks_truthy(v_c); ) {\n    }\n"},
        {">> x", "    ks_print(1, v_x);\n"},
    };
    // ASSERT stops on the first statement that fails to translate.
    for (const auto& [source, want] : cases) {
        auto c = stmts_c(source, ctx);
        ASSERT_TRUE(c.ok()) << source << ": " << c.error();
        EXPECT_EQ(*c, want) << source;
    }
}

TEST(NativeStatements, ForInLoopsAreNumberedOuterFirst) {
    // The value read here is the number the next translated for-in loop is expected to take.
    uint64_t first = for_in_loops_numbered();
    auto c = stmts_c("for x in xs { print(x) }", main_ctx());
    ASSERT_TRUE(c.ok()) << c.error();
    // The iterated value is evaluated once into __it and its length once into __n before the loop.
    // Pushing onto the list inside the body therefore does not lengthen the walk: the "loops"
    // program goes from 3 items to 6 and stops.
    EXPECT_EQ(*c, numbered("    { Val __it# = v_xs; long __n# = ks_len(__it#).i; for(long __i#=0; __i#<__n#; __i#++) {\n"
                           "        v_x = ks_iter_at(__it#, __i#);\n"
                           "            ks_print(1, v_x);\n"
                           "    } }\n",
                           first));

    first = for_in_loops_numbered();
    // The outer loop takes its number before its body is translated, so the inner loop gets the
    // next one.
    c = stmts_c("for x in xs { for c in x { } }", main_ctx());
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_NE(c->find(numbered("Val __it# = v_xs;", first)), std::string::npos) << *c;
    EXPECT_NE(c->find(numbered("Val __it$ = v_x;", first)), std::string::npos) << *c;
}

TEST(NativeStatements, ReturnInMainEndsTheProgram) {
    // In top-level code a return ends ks_main with 0. It does not return the script's value.
    EXPECT_EQ(text(stmts_c("return;", main_ctx())), "    return 0;\n");
    // The returned expression still runs for its effects as a discarded statement before `return
    // 0`. That is why the "top_level_return_ends_the_program" script exits with code 0 despite
    // `return 3`.
    EXPECT_EQ(text(stmts_c("if c { return x.m() }", main_ctx())),
              "    if (ks_truthy(v_c)) {\n        (void)ks_invoke(v_x, \"m\", 0);\n        return 0;\n    }\n");
}

TEST(NativeStatements, LetOfAFieldInAModelMethodWritesTheField) {
    // In a model a `let` of a field's name writes the field on self, while in a plain class the
    // same line only sets a local.
    EXPECT_EQ(text(stmts_c("let count = 1", model_ctx(true))), "    ks_field_set(self, \"count\", ks_int(1));\n");
    EXPECT_EQ(text(stmts_c("let count = 1", model_ctx(false))), "    v_count = ks_int(1);\n");
}

// The last case shows that an expression's refusal comes through a statement unchanged.
TEST(NativeStatements, Refusals) {
    const std::pair<const char*, const char*> cases[] = {
        {"if c { func f() { } }", "iç içe fonksiyon native derlemede desteklenmiyor"},
        {"while c { if x { func f() { } } }", "iç içe fonksiyon native derlemede desteklenmiyor"},
        {"if c { class A { } }", "iç içe sınıf native derlemede desteklenmiyor"},
        {"if c { model A { } }", "iç içe sınıf native derlemede desteklenmiyor"},
        {"try { } catch e { }", "try/catch native derlemede henüz desteklenmiyor (yorumlayıcı ile çalıştırın)"},
        {"if c { kestrin T() { a: 1 } }", "kestrin native derlemede henüz desteklenmiyor (yorumlayıcı ile çalıştırın)"},
        {"if c { import \"m\" }", "import native derlemede desteklenmiyor"},
        {"let x = len()", "native: ks_len 1 argüman ister"},
    };
    // The statement must be refused, and the message must be exactly the expected one.
    for (const auto& [source, want] : cases) {
        auto c = stmts_c(source, main_ctx());
        ASSERT_FALSE(c.ok()) << source;
        EXPECT_EQ(c.error(), want) << source;
    }
}

TEST(NativeLocals, CollectedNamesInByteOrder) {
    // The names come from `let`, for-in variables, chained plain assignments inside blocks, the
    // catch variable, and the bodies of `try`, `catch` and `while`.
    auto program = parse_source("let b\nlet a\nfor item in xs { if a { c = d = 0 } }\nf(e = 1)\n"
                                "try { let t = 1 } catch err { let u = 2 }\nwhile a { let w = 1 }");
    ASSERT_TRUE(program.ok()) << program.error();
    NameSet locals;
    // Collects from each top-level statement into one set, so a name met twice appears once.
    for (const StmtPtr& stmt : *program) collect_stmt_locals(*stmt, locals);
    // An assignment nested in a call argument introduces nothing.
    EXPECT_EQ(locals, (NameSet{"a", "b", "c", "d", "err", "item", "t", "u", "w"}));
}

// after_prelude relies on this prelude text starting every generated file. The section markers
// must also appear in the order list, dictionary, object.
TEST(NativePrelude, StartsWithTheSixHeadersAndEndsWithALineEnd) {
    std::string_view text = prelude_text();
    const std::string_view head =
        "#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n#include <math.h>\n"
        "#include <stdarg.h>\n#include <ctype.h>\n\ntypedef enum {";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.back(), '\n');
    size_t list = text.find("/* ---- liste ---- */\nstatic Val ks_list_val(");
    size_t dict = text.find("/* ---- sözlük ---- */\nstatic Val ks_dict_val(");
    size_t object = text.find("/* ---- nesne ---- */\nstatic Val ks_obj_new(");
    EXPECT_LT(list, dict);
    EXPECT_LT(dict, object);
    // If `list` or `dict` were missing, its npos would already fail one of the EXPECT_LT checks.
    // An npos `object` would not, which is why it is checked here.
    EXPECT_NE(object, std::string_view::npos);
}

// The runtime keeps the order of its functions; the one forward declaration stands
// right before the first function that needs it (the C compiler tests check that it
// comes early enough).
TEST(NativePrelude, DeclaresKsToStrRightBeforeItsFirstUser) {
    std::string_view text = prelude_text();
    const std::string_view declaration = "static char* ks_to_str(Val v);\n";
    size_t at = text.find(declaration);
    ASSERT_NE(at, std::string_view::npos);
    // The first place the name appears anywhere in the prelude must be inside the declaration
    // itself.
    EXPECT_EQ(text.find("ks_to_str("), at + declaration.find("ks_to_str("));  // nothing uses it before
    size_t first_use = text.find("ks_to_str(", at + declaration.size());
    // Walks back from the first use to the start of its enclosing `static` definition. That
    // definition must begin right after the declaration's line.
    size_t user_start = text.rfind("\nstatic ", first_use) + 1;
    EXPECT_EQ(user_start, at + declaration.size()) << text.substr(user_start, 40);
}

// Even with no classes, the file has the default-only class-name switch and ks_invoke with an
// empty class switch, so every call falls through to ks_builtin_method. ks_invoke copies at most
// 16 arguments and fills the rest with null. That is the cap the
// "arguments_past_sixteen_are_dropped" program sees: 18 pushed, 16 kept.
TEST(NativeProgram, EmptyProgramLayout) {
    std::string c = after_prelude(generated(""));
    EXPECT_EQ(c,
              "static const char* ks_class_name(int cls){ switch(cls){\n"
              "  default: return \"?\"; } }\n\n"
              "static Val ks_invoke(Val recv, const char* name, int n, ...);\n\n"
              "static Val ks_invoke(Val recv, const char* name, int n, ...) {\n"
              "    Val a[16]; va_list ap; va_start(ap,n); "
              "for(int k=0;k<n && k<16;k++) a[k]=va_arg(ap,Val); va_end(ap);\n"
              "    for(int k=n;k<16;k++) a[k]=ks_nil();\n"
              "    if(n>16) n=16;\n"
              "    if(recv.t==T_OBJ){ int cls=((KSObj*)recv.p)->cls; switch(cls){\n"
              "    } }\n"
              "    return ks_builtin_method(recv, name, n, a);\n}\n\n"
              "static int ks_main(void) {\n    return 0;\n}\n");
}

// The prototype comes before the definition. Parameters are not declared again as locals even when
// assigned. Each collected local is declared once with null before ks_enter, in byte order: "B"
// (0x42) before "_x" (0x5F) before "b" (0x62). Falling off the end returns ks_leave(ks_nil()).
TEST(NativeProgram, FunctionsDeclareTheirLocalsOnce) {
    std::string c = generated("func f(a, xs) {\n a = 1\n let b = a\n let B\n let _x\n"
                              " for item in xs { }\n c = d = 0\n}\nlet z = f(1, [])");
    EXPECT_NE(c.find("Val fn_f(Val v_a, Val v_xs);\n"), std::string::npos);
    EXPECT_NE(c.find("Val fn_f(Val v_a, Val v_xs) {\n"
                     "    Val v_B = ks_nil();\n    Val v__x = ks_nil();\n    Val v_b = ks_nil();\n"
                     "    Val v_c = ks_nil();\n    Val v_d = ks_nil();\n    Val v_item = ks_nil();\n"
                     "    ks_enter();\n"
                     "    (v_a = ks_int(1));\n"),
              std::string::npos)
        << c;
    EXPECT_NE(c.find("    return ks_leave(ks_nil());\n}\n\n"), std::string::npos);
    EXPECT_NE(c.find("static int ks_main(void) {\n    Val v_z = ks_nil();\n    v_z = fn_f(ks_int(1), ks_list(0));\n"
                     "    return 0;\n}\n"),
              std::string::npos);
}

// Classes take ids in declaration order, P 0 and Q 1. A constructor runs ks_enter, creates the
// object and sets fields in order, with a bare `let y` giving null. It copies up to 16 arguments
// into _a, padded with null, and calls the init method with as many slots as that method has
// parameters. Q has no init method, so its constructor copies no arguments.
TEST(NativeProgram, ClassesConstructorsAndDispatcher) {
    std::string c = generated(
        "class P {\n let x = 0\n let y\n func init(v) { this.x = v }\n func constructor() { }\n}\n"
        "class Q {\n func show(a, b) { return a }\n}\n"
        "let p = P(1)\nlet q = new Q()\n");
    const char* const expected[] = {
        "  case 0: return \"P\";\n  case 1: return \"Q\";\n",
        "Val m_0_fn_init(Val self, Val v_v);\nVal m_0_fn_constructor(Val self);\nVal cons_0(int n, ...);\n"
        "Val m_1_fn_show(Val self, Val v_a, Val v_b);\nVal cons_1(int n, ...);\n",
        "Val cons_0(int n, ...) {\n    ks_enter();\n    Val self = ks_obj_new(0);\n"
        "    ks_field_set(self, \"x\", ks_int(0));\n    ks_field_set(self, \"y\", ks_nil());\n"
        "    va_list ap; va_start(ap, n); Val _a[16]; "
        "for(int k=0;k<n && k<16;k++) _a[k]=va_arg(ap,Val); va_end(ap);\n"
        "    for(int k=n;k<16;k++) _a[k]=ks_nil();\n"
        "    m_0_fn_init(self, _a[0]);\n    return ks_leave(self);\n}\n",
        "Val cons_1(int n, ...) {\n    ks_enter();\n    Val self = ks_obj_new(1);\n    return ks_leave(self);\n}\n",
        "      case 0: {\n"
        "        if(!strcmp(name,\"init\")) return m_0_fn_init(recv, a[0]);\n"
        "        if(!strcmp(name,\"constructor\")) return m_0_fn_constructor(recv);\n"
        "        break; }\n"
        "      case 1: {\n"
        "        if(!strcmp(name,\"show\")) return m_1_fn_show(recv, a[0], a[1]);\n"
        "        break; }\n",
        "    v_p = cons_0(1, ks_int(1));\n    v_q = cons_1(0);\n",
    };
    // Each expected piece only has to appear somewhere in the file. Failures print the piece and
    // the whole generated text.
    for (const char* part : expected) EXPECT_NE(c.find(part), std::string::npos) << part << "\n---\n" << c;
}

TEST(NativeProgram, FirstInitMethodWins) {
    // `constructor` comes before `init` here, so the constructor calls `constructor` with one
    // argument slot.
    std::string c = generated("class A { func constructor(a) { } func init() { } }");
    EXPECT_NE(c.find("    m_0_fn_constructor(self, _a[0]);\n"), std::string::npos);
}

TEST(NativeProgram, ArgumentsBeyondSixteenSlotsAreNull) {
    std::string params;
    // Builds "p0, p1, …, p16", 17 parameters, one more than the 16 argument slots.
    for (int k = 0; k < 17; ++k) params += (k ? ", p" : "p") + std::to_string(k);
    std::string c = generated("class A { func init(" + params + ") { } }");
    // The seventeenth parameter gets ks_nil() both in the constructor's init call (_a) and in the
    // dispatcher's call (a).
    EXPECT_NE(c.find("_a[14], _a[15], ks_nil());\n"), std::string::npos);
    EXPECT_NE(c.find("a[14], a[15], ks_nil());\n"), std::string::npos);
}

TEST(NativeProgram, ClassDeclaredTwiceBuildsWithTheLaterId) {
    // Both declarations keep their own ids and methods, but every use of the name resolves to the
    // later id, 1.
    std::string c = generated("class P { func a() { } }\nclass P { func b() { } }\nlet x = P()\nlet y = new P()");
    EXPECT_NE(c.find("  case 0: return \"P\";\n  case 1: return \"P\";\n"), std::string::npos);
    EXPECT_NE(c.find("Val m_0_fn_a(Val self)"), std::string::npos);
    EXPECT_NE(c.find("Val m_1_fn_b(Val self)"), std::string::npos);
    EXPECT_NE(c.find("    v_x = cons_1(0);\n    v_y = cons_1(0);\n"), std::string::npos);
}

TEST(NativeProgram, ModelMethodsUseFieldsAsNames) {
    // In a model method `count` goes through the field on self. The parameter `n` is plainly
    // assigned, and `let n` is only a local because no field is called n.
    std::string model = generated("model M {\n count = 0\n func inc(n) { count = count + 1\n n = 2\n let n = 3 }\n}");
    EXPECT_NE(model.find("Val m_0_fn_inc(Val self, Val v_n) {\n"
                         "    ks_enter();\n"
                         "    ks_field_set(self, \"count\", ks_add(ks_field_get(self, \"count\"), ks_int(1)));\n"
                         "    (v_n = ks_int(2));\n"
                         "    v_n = ks_int(3);\n"),
              std::string::npos)
        << model;

    // In a plain class the same body declares v_count as a method local and never touches the
    // field.
    std::string plain = generated("class M {\n let count = 0\n func inc() { count = count + 1 }\n}");
    EXPECT_NE(plain.find("Val m_0_fn_inc(Val self) {\n    Val v_count = ks_nil();\n    ks_enter();\n"
                         "    (v_count = ks_add(v_count, ks_int(1)));\n"),
              std::string::npos)
        << plain;

    // In a model, a let of a parameter's name that is also a field writes the field.
    std::string shadow = generated("model M {\n count = 0\n func set(count) { let count = count }\n}");
    // The right side `count` reads the parameter v_count, while the `let` target writes the field.
    EXPECT_NE(shadow.find("    ks_field_set(self, \"count\", v_count);\n"), std::string::npos) << shadow;
}

TEST(NativeProgram, FieldInitialValuesSeeNoNames) {
    // The initial value of `b` is written as the plain variable v_a, not as a read of field `a`.
    std::string c = generated("class A { let a = 1\n let b = a }");
    EXPECT_NE(c.find("    ks_field_set(self, \"b\", v_a);\n"), std::string::npos);
}

TEST(NativeProgram, ForInLoopsNumberedFunctionsThenMethodsThenMain) {
    // Read before generating, so the positions below are offsets from this number.
    uint64_t first = for_in_loops_numbered();
    std::string c = generated("for a in [] { }\nclass K { func m() { for b in [] { } } }\n"
                              "func f() { for c in [] { for d in c { } } }");
    auto pos = [&](const char* var, uint64_t n) {
        return c.find("v_" + std::string(var) + " = ks_iter_at(__it" + std::to_string(first + n) + ",");
    };
    EXPECT_NE(pos("c", 0), std::string::npos);
    EXPECT_NE(pos("d", 1), std::string::npos);
    EXPECT_NE(pos("b", 2), std::string::npos);
    EXPECT_NE(pos("a", 3), std::string::npos);
}

// The order of refusals is pinned here. The scan's refusals of `import` and `kestrin` anywhere
// come first. Then functions are translated before classes, and classes before top-level code, so
// whichever of those holds the first error decides the message.
TEST(NativeProgram, Refusals) {
    const std::pair<const char*, const char*> cases[] = {
        {"import \"lib\"", "import native derlemede henüz desteklenmiyor (yorumlayıcı ile çalıştırın)"},
        {"kestrin T() { a: 1 }", "kestrin native derlemede henüz desteklenmiyor (yorumlayıcı ile çalıştırın)"},
        // The scan's refusals come before any translation error.
        {"func f() { func g() { } }\nkestrin T() { a: 1 }",
         "kestrin native derlemede henüz desteklenmiyor (yorumlayıcı ile çalıştırın)"},
        {"let x = new Nope()\nimport \"lib\"", "import native derlemede henüz desteklenmiyor (yorumlayıcı ile çalıştırın)"},
        // Functions are translated before classes and main.
        {"let x = len()\nclass A { func m() { try { } catch e { } } }\nfunc f() { let y = pow() }",
         "native: pow 2 argüman ister"},
        {"let x = len()\nclass A { func m() { try { } catch e { } } }",
         "try/catch native derlemede henüz desteklenmiyor (yorumlayıcı ile çalıştırın)"},
        {"class A { let x = new B() }", "native: bilinmeyen sınıf B"},
        {"let x = 1\nclass A { }\nwhile x { class B { } }", "iç içe sınıf native derlemede desteklenmiyor"},
    };
    for (const auto& [source, want] : cases) EXPECT_EQ(refusal(source), want) << source;
}

// A left-folded chain of 9990 additions nests ks_add 9990 deep in one expression. It must still
// translate, unlike the statement-nesting cap shown in flat_code_test.
TEST(NativeProgram, DeepExpressionsTranslate) {
    std::string sum = "let s = 1";
    for (int k = 0; k < 9990; ++k) sum += " + 1";
    std::string c = generated(sum);
    EXPECT_NE(c.find("ks_add(ks_add("), std::string::npos);
}

}  // namespace
}  // namespace kestrin::native
