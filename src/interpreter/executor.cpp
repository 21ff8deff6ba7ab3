// The statement executor, and the interpreter's life cycle.
#include "interpreter/interpreter.h"
#include "platform/memory_limit.h"
#include "support/stack_limit.h"

namespace kestrin {
Interpreter::Interpreter() : stack_floor_(native_stack_floor()) {
    grow_cells(0);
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

bool Interpreter::fail_interrupted() { return fail("Kesildi"); }

bool Interpreter::frames_fit_in_memory() {
    size_t now = resident_bytes();
    if (call_depth_ < kFrameMemoryStride) {
        frames_baseline_bytes_ = now;
        return true;
    }
    return now <= frames_baseline_bytes_ || now - frames_baseline_bytes_ <= memory_limit_bytes() / 4;
}

// A thin dispatcher: every kind has its own function, so the common statements do not
// pay for the registers and stack of the rare ones.
bool Interpreter::exec(const StmtPtr& sp) {
    const Stmt& s = *sp;
    switch (s.kind) {
        case StmtKind::Let: return exec_let(s.as<Let>());
        case StmtKind::FuncDecl: return exec_func_decl(sp);
        case StmtKind::ClassDecl:
            declare_class(std::static_pointer_cast<const ClassDecl>(sp));
            return true;
        case StmtKind::If: return exec_if(s.as<If>());
        case StmtKind::While: return exec_while(s.as<While>());
        case StmtKind::For: return exec_for(s.as<For>());
        case StmtKind::ForIn: return exec_for_in(s.as<ForIn>());
        case StmtKind::TryCatch: return exec_try(s.as<TryCatch>());
        case StmtKind::TemplateDecl:
            declare_template(std::static_pointer_cast<const TemplateDecl>(sp));
            return true;
        case StmtKind::Return: return exec_return(s.as<Return>());
        case StmtKind::ExprStmt: return exec_expr_stmt(s.as<ExprStmt>());
        case StmtKind::Import: return import_path(s.as<Import>().path);
    }
    return false;
}

bool Interpreter::exec_let(const Let& let) {
    Value v;
    if (let.value && !eval_fast(*let.value, v)) return false;
    define_var(let.name.sym, std::move(v));
    return true;
}

bool Interpreter::exec_func_decl(const StmtPtr& sp) {
    auto decl = std::static_pointer_cast<const FuncDecl>(sp);
    define_var(decl->name.sym, Value::function(decl));
    return true;
}

// An else body that is a single If (an else-if link) continues the loop, so a chain
// of any length runs in constant native stack.
bool Interpreter::exec_if(const If& first) {
    const If* i = &first;
    for (;;) {
        bool cond;
        if (!eval_truth(*i->cond, cond)) return false;
        if (cond) return exec_body(i->then_body);
        if (!i->else_body) return true;
        const StmtList& rest = *i->else_body;
        if (rest.size() != 1 || rest[0]->kind != StmtKind::If) return exec_body(rest);
        i = &rest[0]->as<If>();
    }
}

bool Interpreter::exec_while(const While& w) {
    for (;;) {
        bool cond;
        if (!eval_truth(*w.cond, cond)) return false;
        if (!cond) return true;
        if (!exec_body(w.body)) return false;
        if (returning_) return true;
        if (!not_interrupted()) return false;
    }
}

bool Interpreter::exec_for(const For& f) {
    if (f.init && !exec(f.init)) return false;
    for (;;) {
        if (f.cond) {
            bool cond;
            if (!eval_truth(*f.cond, cond)) return false;
            if (!cond) return true;
        }
        if (!exec_body(f.body)) return false;
        if (returning_) return true;
        if (!not_interrupted()) return false;
        if (f.update) {
            Value ignored;
            if (!eval(*f.update, ignored)) return false;
        }
    }
}

bool Interpreter::exec_return(const Return& r) {
    if (!r.value) return_value_ = Value();
    else if (!eval_fast(*r.value, return_value_)) return false;  // the slot is unused until returning_
    returning_ = true;
    return true;
}

bool Interpreter::exec_expr_stmt(const ExprStmt& s) {
    Value ignored;
    return eval_fast(*s.expr, ignored);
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
        if (!not_interrupted()) return false;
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
    bind_params(fn.params, args);
    return run_body(fn.body, out);
}

}  // namespace kestrin
