/*
 * Translates script statements into indented C text, returning the first construct it refuses as a
 * failure. translate_stmt dispatches on the statement kind to helpers that use translate_expr for
 * expressions and translate_body for nested blocks, each block written one level (four spaces)
 * deeper, up to kMaxStatementNesting. collect_stmt_locals and collect_assign_locals walk the same
 * trees to gather the script names a body binds through lets, loop variables, catch variables and
 * assignments. For-in loops take their temporary names from one process-wide atomic counter.
 */
#include "native/statements.h"

#include <atomic>

#include "native/expressions.h"
#include "native/fill.h"
#include "native/names.h"
#include "support/stack_limit.h"

namespace kestrin::native {

// The deepest statement nesting the back end writes.
constexpr unsigned kMaxStatementNesting = 1000;

namespace {

using Lines = Result<std::string>;

// Numbers the temporaries of for-in loops; never reset, so every loop of a process
// gets names of its own.
std::atomic<uint64_t> for_in_counter{0};

// Four spaces per level: depth 3 gives 12 spaces.
std::string indent(unsigned depth) { return std::string(depth * 4, ' '); }

// A `let` with no value binds null.
Result<std::string> let_value(const CodeGen& cg, const Let& let, const EmitCtx& ctx) {
    if (!let.value) return std::string("ks_nil()");
    return translate_expr(cg, *let.value, ctx);
}

// In a model method, a let whose name is a field of the class writes that field of `self` by its
// escaped name. Otherwise the line is a plain assignment with no type, so the C variable must
// already be declared.
Lines translate_let(const CodeGen& cg, const Let& let, unsigned depth, const EmitCtx& ctx) {
    KS_TRY(value, let_value(cg, let, ctx));
    const std::string& name = let.name.text;
    if (ctx.in_method && ctx.is_model && ctx.fields.count(name) != 0)
        return fill("{}ks_field_set(self, \"{}\", {});\n", {indent(depth), c_escape_string(name), value});
    return fill("{}{} = {};\n", {indent(depth), c_var_name(name), value});
}

// Outside `main`, the value passes through ks_leave on its way out. In `main`, `return f()`
// becomes `(void)f();` then `return 0;`, so the value's side effects still happen while the exit
// code stays 0.
Lines translate_return(const CodeGen& cg, const Return& ret, unsigned depth, const EmitCtx& ctx) {
    std::string value = "ks_nil()";
    if (ret.value) {
        KS_TRY(text, translate_expr(cg, *ret.value, ctx));
        value = std::move(text);
    }
    if (!ctx.in_main) return fill("{}return ks_leave({});\n", {indent(depth), value});
    // `main` returns an int: the program ends normally, after evaluating the value.
    if (!ret.value) return fill("{}return 0;\n", {indent(depth)});
    return fill("{}(void){};\n{}return 0;\n", {indent(depth), value, indent(depth)});
}

// The else body is written one level deeper inside its own braces, so an else-if chain nests a
// further level per link. The result ends with one newline after the last closing brace.
Lines translate_if(const CodeGen& cg, const If& stmt, unsigned depth, const EmitCtx& ctx) {
    KS_TRY(cond, translate_expr(cg, *stmt.cond, ctx));
    KS_TRY(then_lines, translate_body(cg, stmt.then_body, depth + 1, ctx));
    std::string out = fill("{}if (ks_truthy({})) {\n{}{}}", {indent(depth), cond, then_lines, indent(depth)});
    if (stmt.else_body) {
        KS_TRY(else_lines, translate_body(cg, *stmt.else_body, depth + 1, ctx));
        out += fill(" else {\n{}{}}", {else_lines, indent(depth)});
    }
    return out + "\n";
}

// The condition is placed in the loop header, so the C code re-evaluates it before each iteration.
Lines translate_while(const CodeGen& cg, const While& stmt, unsigned depth, const EmitCtx& ctx) {
    KS_TRY(cond, translate_expr(cg, *stmt.cond, ctx));
    KS_TRY(body, translate_body(cg, stmt.body, depth + 1, ctx));
    return fill("{}while (ks_truthy({})) {\n{}{}}\n", {indent(depth), cond, body, indent(depth)});
}

// The first clause of a counted loop: a `let` init assigns its variable, an
// expression init (the parser keeps it as an expression statement) is that expression.
Result<std::string> for_init(const CodeGen& cg, const Stmt* init, const EmitCtx& ctx) {
    // No init gives an empty first clause, as in `for (; ...)`.
    if (!init) return std::string();
    if (init->kind == StmtKind::ExprStmt) return translate_expr(cg, *init->as<ExprStmt>().expr, ctx);
    // Inits of any other kind also produce an empty clause.
    if (init->kind != StmtKind::Let) return std::string();
    const Let& let = init->as<Let>();
    KS_TRY(value, let_value(cg, let, ctx));
    return fill("{} = {}", {c_var_name(let.name.text), value});
}

// A missing condition becomes `1`, so the loop runs until its body leaves it; a missing update
// leaves the third clause empty.
Lines translate_for(const CodeGen& cg, const For& stmt, unsigned depth, const EmitCtx& ctx) {
    KS_TRY(init, for_init(cg, stmt.init.get(), ctx));
    std::string cond = "1";
    if (stmt.cond) {
        KS_TRY(text, translate_expr(cg, *stmt.cond, ctx));
        cond = fill("ks_truthy({})", {text});
    }
    std::string update;
    if (stmt.update) {
        KS_TRY(text, translate_expr(cg, *stmt.update, ctx));
        update = std::move(text);
    }
    KS_TRY(body, translate_body(cg, stmt.body, depth + 1, ctx));
    return fill("{}for ({}; {}; {}) {\n{}{}}\n", {indent(depth), init, cond, update, body, indent(depth)});
}

// The iterable is evaluated once into its own temporary, and its length is read once before the
// loop starts, so the count of iterations is fixed at entry. The loop variable is assigned from
// ks_iter_at at the start of each pass.
Lines translate_for_in(const CodeGen& cg, const ForIn& stmt, unsigned depth, const EmitCtx& ctx) {
    KS_TRY(iterable, translate_expr(cg, *stmt.iterable, ctx));
    // fetch_add returns the previous value, so the first loop gets 0 and its temporaries are
    // `__it0`, `__n0` and `__i0`.
    std::string number = std::to_string(for_in_counter.fetch_add(1));
    std::string it = "__it" + number, n = "__n" + number, i = "__i" + number;
    std::string I = indent(depth);
    std::string out = fill("{}{ Val {} = {}; long {} = ks_len({}).i; for(long {}=0; {}<{}; {}++) {\n",
                           {I, it, iterable, n, it, i, i, n, i});
    out += fill("{}    {} = ks_iter_at({}, {});\n", {I, c_var_name(stmt.var.text), it, i});
    // Depth plus two: the body sits inside both the wrapping block and the `for`.
    KS_TRY(body, translate_body(cg, stmt.body, depth + 2, ctx));
    // The trailing `} }` closes the `for` and then the block that scopes the temporaries.
    return out + body + fill("{}} }\n", {I});
}

}  // namespace

Result<std::string> translate_stmt(const CodeGen& cg, const Stmt& stmt, unsigned depth,
                                   const EmitCtx& ctx) {
    // Each nested statement, an else-if link included, is written one level deeper,
    // so the indentation alone would grow with the square of a long chain.
    if (depth > kMaxStatementNesting) return fail(kDepthExceeded);
    // Nested function and class declarations, try/catch, templates and imports fail with a message
    // instead of producing C.
    switch (stmt.kind) {
        case StmtKind::Let: return translate_let(cg, stmt.as<Let>(), depth, ctx);
        case StmtKind::ExprStmt: {
            KS_TRY(expr, translate_expr(cg, *stmt.as<ExprStmt>().expr, ctx));
            // The expression becomes one C statement, with its value discarded.
            return fill("{}{};\n", {indent(depth), expr});
        }
        case StmtKind::Return: return translate_return(cg, stmt.as<Return>(), depth, ctx);
        case StmtKind::If: return translate_if(cg, stmt.as<If>(), depth, ctx);
        case StmtKind::While: return translate_while(cg, stmt.as<While>(), depth, ctx);
        case StmtKind::For: return translate_for(cg, stmt.as<For>(), depth, ctx);
        case StmtKind::ForIn: return translate_for_in(cg, stmt.as<ForIn>(), depth, ctx);
        case StmtKind::FuncDecl: return fail("iç içe fonksiyon native derlemede desteklenmiyor");
        case StmtKind::ClassDecl: return fail("iç içe sınıf native derlemede desteklenmiyor");
        case StmtKind::TryCatch:
            return fail("try/catch native derlemede henüz desteklenmiyor (yorumlayıcı ile çalıştırın)");
        case StmtKind::TemplateDecl:
            return fail("kestrin native derlemede henüz desteklenmiyor (yorumlayıcı ile çalıştırın)");
        case StmtKind::Import: return fail("import native derlemede desteklenmiyor");
    }
    // Reached only for a kind value outside the cases above.
    return fail("native: bilinmeyen deyim");
}

// Joins the statements' text in order; an empty body gives an empty string, and the first failing
// statement ends the whole body with its failure.
Result<std::string> translate_body(const CodeGen& cg, const StmtList& body, unsigned depth,
                                   const EmitCtx& ctx) {
    std::string out;
    for (const StmtPtr& stmt : body) {
        KS_TRY(lines, translate_stmt(cg, *stmt, depth, ctx));
        out += lines;
    }
    return out;
}

// Descends into if, loop and try/catch blocks but not into nested function, class or template
// declarations; the set keeps each name once however often it is bound.
void collect_stmt_locals(const Stmt& stmt, NameSet& locals) {
    auto collect_body = [&locals](const StmtList& body) {
        for (const StmtPtr& s : body) collect_stmt_locals(*s, locals);
    };
    switch (stmt.kind) {
        case StmtKind::Let: locals.insert(stmt.as<Let>().name.text); break;
        case StmtKind::If: {
            const If& s = stmt.as<If>();
            collect_body(s.then_body);
            if (s.else_body) collect_body(*s.else_body);
            break;
        }
        case StmtKind::While: collect_body(stmt.as<While>().body); break;
        case StmtKind::For: {
            const For& s = stmt.as<For>();
            // A `let` in a counted loop's init names a local like any other let.
            if (s.init) collect_stmt_locals(*s.init, locals);
            collect_body(s.body);
            break;
        }
        case StmtKind::ForIn:
            locals.insert(stmt.as<ForIn>().var.text);
            collect_body(stmt.as<ForIn>().body);
            break;
        case StmtKind::TryCatch: {
            const TryCatch& s = stmt.as<TryCatch>();
            collect_body(s.body);
            locals.insert(s.catch_var.text);
            collect_body(s.catch_body);
            break;
        }
        // Only an expression statement that is an assignment, or a chain of them, adds names.
        case StmtKind::ExprStmt: collect_assign_locals(*stmt.as<ExprStmt>().expr, locals); break;
        case StmtKind::FuncDecl:
        case StmtKind::ClassDecl:
        case StmtKind::TemplateDecl:
        case StmtKind::Return:
        case StmtKind::Import: break;
    }
}

// Follows a right-leaning chain: `a = b = 1` adds `a` and `b`, then stops at the first value that
// is not an assignment, so assignments nested inside other expressions are not collected.
void collect_assign_locals(const Expr& expr, NameSet& locals) {
    const Expr* e = &expr;
    while (e->kind == ExprKind::Assign) {
        const Assign& assign = e->as<Assign>();
        locals.insert(assign.name.text);
        e = assign.value.get();
    }
}

// The count of for-in numbers handed out so far, which is also the number the next loop will get.
uint64_t for_in_loops_numbered() { return for_in_counter.load(); }

}  // namespace kestrin::native
