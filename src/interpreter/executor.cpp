// The statement executor, and the interpreter's life cycle.
#include "interpreter/interpreter.h"
#include "support/stack_limit.h"

namespace kestrin {
Interpreter::Interpreter() : stack_floor_(native_stack_floor()) {
    cells_.resize(symbol_count());
    scope_marks_.push_back(0);  // the global scope
}

Interpreter::~Interpreter() = default;

Result<void> Interpreter::run(StmtList program) {
    for (StmtPtr& stmt : program) {
        bool ok = exec(stmt);
        stmt.reset();
        if (!ok) return kestrin::fail(take_error());
        if (returning_) break;
    }
    return {};
}

bool Interpreter::fail_too_deep() { return fail(kDepthExceeded); }

bool Interpreter::exec_body(const StmtList& body) {
    for (const StmtPtr& s : body) {
        if (!exec(s)) return false;
        if (returning_) return true;
    }
    return true;
}

bool Interpreter::exec(const StmtPtr& sp) {
    const Stmt& s = *sp;
    switch (s.kind) {
        case StmtKind::Let: {
            const Let& let = s.as<Let>();
            Value v;
            if (let.value && !eval_fast(*let.value, v)) return false;
            define_var(let.name.sym, std::move(v));
            return true;
        }
        case StmtKind::FuncDecl: {
            auto decl = std::static_pointer_cast<const FuncDecl>(sp);
            define_var(decl->name.sym, Value::function(decl));
            return true;
        }
        case StmtKind::ClassDecl:
            declare_class(std::static_pointer_cast<const ClassDecl>(sp));
            return true;
        case StmtKind::If: {
            const If& i = s.as<If>();
            bool cond;
            if (!eval_truth(*i.cond, cond)) return false;
            if (cond) return exec_body(i.then_body);
            if (i.else_body) return exec_body(*i.else_body);
            return true;
        }
        case StmtKind::While: {
            const While& w = s.as<While>();
            for (;;) {
                bool cond;
                if (!eval_truth(*w.cond, cond)) return false;
                if (!cond) return true;
                if (!exec_body(w.body)) return false;
                if (returning_) return true;
            }
        }
        case StmtKind::For: {
            const For& f = s.as<For>();
            if (f.init && !exec(f.init)) return false;
            for (;;) {
                if (f.cond) {
                    bool cond;
                    if (!eval_truth(*f.cond, cond)) return false;
                    if (!cond) return true;
                }
                if (!exec_body(f.body)) return false;
                if (returning_) return true;
                if (f.update) {
                    Value ignored;
                    if (!eval(*f.update, ignored)) return false;
                }
            }
        }
        case StmtKind::ForIn: return exec_for_in(s.as<ForIn>());
        case StmtKind::TryCatch: return exec_try(s.as<TryCatch>());
        case StmtKind::TemplateDecl:
            declare_template(std::static_pointer_cast<const TemplateDecl>(sp));
            return true;
        case StmtKind::Return: {
            const Return& r = s.as<Return>();
            if (!r.value) return_value_ = Value();
            else if (!eval_fast(*r.value, return_value_)) return false;  // the slot is unused until returning_
            returning_ = true;
            return true;
        }
        case StmtKind::ExprStmt: {
            Value ignored;
            return eval_fast(*s.as<ExprStmt>().expr, ignored);
        }
        case StmtKind::Import: return import_path(s.as<Import>().path);
    }
    return fail("unknown statement");
}

bool Interpreter::exec_for_in(const ForIn& s) {
    Value iterable;
    if (!eval(*s.iterable, iterable)) return false;
    std::vector<Value> items;
    switch (iterable.kind()) {
        case ValueKind::String: items = collect_char_values(iterable.as_string()); break;
        case ValueKind::List: items = iterable.list_items(); break;
        case ValueKind::Dict: items = collect_dict_keys(iterable.dict_map()); break;
        default:
            return fail(std::string("'") + iterable.type_name() + "' türü üzerinde döngü kurulamaz");
    }
    iterable = Value();
    ScopeGuard scope(*this);
    for (Value& item : items) {
        define_var(s.var.sym, std::move(item));
        if (!exec_body(s.body)) return false;
        if (returning_) return true;
    }
    return true;
}

bool Interpreter::exec_try(const TryCatch& s) {
    if (exec_body(s.body)) return true;
    Value message = Value::string(take_error());
    ScopeGuard scope(*this);
    define_var(s.catch_var.sym, std::move(message));
    return exec_body(s.catch_body);
}

bool Interpreter::call_function(const Value& function, std::span<Value> args, Value& out) {
    if (!enter_call()) return false;
    CallDepthGuard depth(*this);
    const FuncDecl& fn = function.function_decl();
    ScopeGuard scope(*this);
    // Parameters are bound before anything is evaluated: `args` may point into the
    // argument stack, which later calls can move.
    for (size_t i = 0; i < fn.params.size(); ++i)
        define_var(fn.params[i].name.sym, i < args.size() ? std::move(args[i]) : Value());
    out = Value();
    for (const StmtPtr& stmt : fn.body) {
        if (!exec(stmt)) return false;
        if (returning_) {
            out = take_return();
            break;
        }
    }
    return true;
}

}  // namespace kestrin
