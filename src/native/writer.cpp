/*
 * Builds the C source of a compiled script as one string, in an order that lets every piece call
 * every other: prelude, class-name switch, prototypes, function bodies, each class's methods and
 * constructor, the `ks_invoke` dispatcher and `ks_main`. Each function, method and `ks_main` gets
 * its own `EmitCtx`, whose locals are collected from its body before translation. Constructors and
 * the dispatcher take variadic arguments and copy them into fixed arrays of `kArgSlots` slots,
 * from which methods are called with one slot per parameter. The first statement or expression
 * that cannot be translated ends the whole program with that message.
 */
#include "native/writer.h"

#include "native/expressions.h"
#include "native/fill.h"
#include "native/names.h"
#include "native/prelude.h"
#include "native/scan.h"
#include "native/statements.h"

namespace kestrin::native {

namespace {

using Text = Result<std::string>;

// Copy the variadic arguments into kArgSlots slots (each "{}" is that number), arguments
// past the last slot left unread. The lines after each copy give the slots past the
// arguments null, so a method called with fewer arguments than it has parameters
// receives null for the others, and the dispatcher passes on no more arguments than
// it copied.
constexpr std::string_view kCtorArgCopy =
    "    va_list ap; va_start(ap, n); Val _a[{}]; "
    "for(int k=0;k<n && k<{};k++) _a[k]=va_arg(ap,Val); va_end(ap);\n"
    "    for(int k=n;k<{};k++) _a[k]=ks_nil();\n";
// Its five placeholders are the array size, the copy bound, the null-fill bound and the clamp test
// and value; clamping `n` keeps `ks_builtin_method` from reading past the array.
constexpr std::string_view kDispatchArgCopy =
    "    Val a[{}]; va_list ap; va_start(ap,n); "
    "for(int k=0;k<n && k<{};k++) a[k]=va_arg(ap,Val); va_end(ap);\n"
    "    for(int k=n;k<{};k++) a[k]=ks_nil();\n"
    "    if(n>{}) n={};\n";

// Built once and returned by reference, so every template fill shares the same text.
const std::string& slot_count() {
    static const std::string text = std::to_string(kArgSlots);
    return text;
}

// Indexes at or past `kArgSlots` have no slot and become null: with 16 slots, a count of 18 gives
// "a[0]" through "a[15]", then "ks_nil()" twice.
std::vector<std::string> slot_list(const char* array, size_t count) {
    std::vector<std::string> out;
    for (size_t k = 0; k < count; ++k)
        out.push_back(k < kArgSlots ? std::string(array) + "[" + std::to_string(k) + "]" : "ks_nil()");
    return out;
}

// ", " followed by the arguments, or nothing when there are none.
std::string comma_args(const std::vector<std::string>& args) {
    return args.empty() ? std::string() : ", " + comma_joined(args);
}

// Gathers the names of the whole body, nested statements included, so each is declared once at the
// top of the C function.
NameSet collect_locals(const StmtList& body) {
    NameSet locals;
    for (const StmtPtr& stmt : body) collect_stmt_locals(*stmt, locals);
    return locals;
}

// Names in `skipped` already exist as C parameters or fields; each other name starts as null.
std::string declare_locals(const NameSet& locals, const NameSet& skipped) {
    std::string out;
    for (const std::string& name : locals)
        if (skipped.count(name) == 0) out += fill("    Val {} = ks_nil();\n", {c_var_name(name)});
    return out;
}

// The class id keeps equally named methods of different classes apart; class 3's method "area"
// becomes "m_3_" followed by the C form of "area".
std::string method_c_name(const ClassInfo& cls, const MethodInfo& method) {
    return fill("m_{}_{}", {std::to_string(cls.id), c_func_name(method.name)});
}

// Class ids not listed fall to "?".
std::string class_name_function(const CodeGen& cg) {
    std::string out = "static const char* ks_class_name(int cls){ switch(cls){\n";
    for (const ClassInfo& cls : cg.classes)
        out += fill("  case {}: return \"{}\";\n", {std::to_string(cls.id), c_escape_string(cls.name)});
    return out + "  default: return \"?\"; } }\n\n";
}

// Every function, method, constructor and `ks_invoke` is declared before any body, so bodies may
// call each other whatever order they are written in.
std::string prototypes(const CodeGen& cg, const std::vector<const FuncDecl*>& functions) {
    std::string out;
    for (const FuncDecl* fn : functions)
        out += fill("Val {}({});\n", {c_func_name(fn->name.text), c_param_list(fn->params)});
    for (const ClassInfo& cls : cg.classes) {
        for (const MethodInfo& method : cls.methods)
            out += fill("Val {}(Val self{});\n", {method_c_name(cls, method), c_param_tail(method.params)});
        out += fill("Val cons_{}(int n, ...);\n", {std::to_string(cls.id)});
    }
    return out + "static Val ks_invoke(Val recv, const char* name, int n, ...);\n\n";
}

// A function's or method's translated statements between the call counting of the
// runtime: every way out (see the return statement) gives back what `ks_enter` took.
std::string counted_body(const std::string& body) {
    // A body that runs off its end returns null.
    return "    ks_enter();\n" + body + "    return ks_leave(ks_nil());\n}\n\n";
}

// Parameters are skipped when declaring, as they are already C parameters, but are added to the
// context afterwards so the body treats them as locals.
Text write_function(const CodeGen& cg, const FuncDecl& fn) {
    std::vector<std::string> params = param_names(fn.params);
    NameSet param_set(params.begin(), params.end());
    EmitCtx ctx;
    ctx.locals = collect_locals(fn.body);
    std::string out = fill("Val {}({}) {\n", {c_func_name(fn.name.text), c_param_list(fn.params)});
    out += declare_locals(ctx.locals, param_set);
    ctx.locals.insert(param_set.begin(), param_set.end());
    KS_TRY(body, translate_body(cg, fn.body, 1, ctx));
    return out + counted_body(body);
}

// In a model class a collected name that is also a field is neither declared nor counted as a
// local, so the translation reaches it through `ctx.fields`.
Text write_method(const CodeGen& cg, const ClassInfo& cls, const MethodInfo& method) {
    EmitCtx ctx;
    for (const FieldInfo& field : cls.fields) ctx.fields.insert(field.name);
    ctx.is_model = cls.is_model;
    ctx.in_method = true;

    NameSet params(method.params.begin(), method.params.end());
    NameSet collected = collect_locals(*method.body);
    NameSet not_declared = params;
    if (cls.is_model) not_declared.insert(ctx.fields.begin(), ctx.fields.end());

    std::string out = fill("Val {}(Val self{}) {\n", {method_c_name(cls, method), c_param_tail(method.params)});
    out += declare_locals(collected, not_declared);
    ctx.locals = params;
    for (const std::string& name : collected)
        if (!cls.is_model || ctx.fields.count(name) == 0) ctx.locals.insert(name);

    KS_TRY(body, translate_body(cg, *method.body, 1, ctx));
    return out + counted_body(body);
}

// The first method, in declaration order, named "constructor" or "init"; null when there is
// neither.
const MethodInfo* init_method(const ClassInfo& cls) {
    for (const MethodInfo& method : cls.methods)
        if (method.name == "constructor" || method.name == "init") return &method;
    return nullptr;
}

// Fields are set in declaration order before the init method runs, so the init method sees their
// initial values.
Text write_constructor(const CodeGen& cg, const ClassInfo& cls) {
    std::string id = std::to_string(cls.id);
    // Making an object is one level of call nesting, as in the interpreter, and its
    // constructor method one more.
    std::string out = fill("Val cons_{}(int n, ...) {\n    ks_enter();\n", {id});
    out += fill("    Val self = ks_obj_new({});\n", {id});
    // Field initializers are translated with no locals, fields or method context.
    const EmitCtx no_names;
    for (const FieldInfo& field : cls.fields) {
        std::string value = "ks_nil()";
        if (field.init) {
            KS_TRY(text, translate_expr(cg, *field.init, no_names));
            value = std::move(text);
        }
        out += fill("    ks_field_set(self, \"{}\", {});\n", {c_escape_string(field.name), value});
    }
    // Without an init method no arguments are read at all.
    if (const MethodInfo* init = init_method(cls)) {
        const std::string& k = slot_count();
        out += fill(kCtorArgCopy, {k, k, k});
        // The init method's result is discarded; the constructor always returns the new object.
        out += fill("    {}(self{});\n", {method_c_name(cls, *init), comma_args(ctor_arg_list(init->params.size()))});
    }
    return out + "    return ks_leave(self);\n}\n\n";
}

Text write_class(const CodeGen& cg, const ClassInfo& cls) {
    std::string out;
    for (const MethodInfo& method : cls.methods) {
        KS_TRY(text, write_method(cg, cls, method));
        out += text;
    }
    KS_TRY(ctor, write_constructor(cg, cls));
    return out + ctor;
}

// Only objects are looked up by class id and then by exact method name; anything else falls to the
// runtime's built-in methods.
std::string dispatcher(const CodeGen& cg) {
    std::string out = "static Val ks_invoke(Val recv, const char* name, int n, ...) {\n";
    const std::string& k = slot_count();
    out += fill(kDispatchArgCopy, {k, k, k, k, k});
    out += "    if(recv.t==T_OBJ){ int cls=((KSObj*)recv.p)->cls; switch(cls){\n";
    for (const ClassInfo& cls : cg.classes) {
        out += fill("      case {}: {\n", {std::to_string(cls.id)});
        for (const MethodInfo& method : cls.methods)
            out += fill("        if(!strcmp(name,\"{}\")) return {}(recv{});\n",
                        {c_escape_string(method.name), method_c_name(cls, method),
                         comma_args(dispatch_arg_list(method.params.size()))});
        out += "        break; }\n";
    }
    out += "    } }\n";
    // Reached by non-objects, by unknown class ids and by names no method of the class has, with
    // `n` already clamped to the slots.
    return out + "    return ks_builtin_method(recv, name, n, a);\n}\n\n";
}

// `ks_main` has no parameters, so every collected name is declared.
Text write_main(const CodeGen& cg, const StmtList& main_stmts) {
    EmitCtx ctx;
    ctx.in_main = true;
    ctx.locals = collect_locals(main_stmts);
    KS_TRY(body, translate_body(cg, main_stmts, 1, ctx));
    return "static int ks_main(void) {\n" + declare_locals(ctx.locals, {}) + body + "    return 0;\n}\n";
}

}  // namespace

std::vector<std::string> dispatch_arg_list(size_t count) { return slot_list("a", count); }

std::vector<std::string> ctor_arg_list(size_t count) { return slot_list("_a", count); }

// A failure in any function, class or `ks_main` discards everything written so far and returns
// only its message.
Result<std::string> write_c_program(const CodeGen& cg, const std::vector<const FuncDecl*>& functions,
                                    const StmtList& main_stmts) {
    std::string out(prelude_text());
    out += "\n";
    out += class_name_function(cg);
    out += prototypes(cg, functions);
    for (const FuncDecl* fn : functions) {
        KS_TRY(text, write_function(cg, *fn));
        out += text;
    }
    for (const ClassInfo& cls : cg.classes) {
        KS_TRY(text, write_class(cg, cls));
        out += text;
    }
    out += dispatcher(cg);
    KS_TRY(main_text, write_main(cg, main_stmts));
    return out + main_text;
}

}  // namespace kestrin::native
