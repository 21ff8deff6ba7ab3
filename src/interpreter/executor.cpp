// The statement nodes, and the interpreter's life cycle.
#include "interpreter/eval.h"
#include "support/stack_limit.h"

namespace kestrin {

// Passing this_sym_ to grow_cells makes cells_ reach that symbol before any code compiles, because
// bind_fresh indexes cells_ without a bounds check. stack_floor_ is read once here and later
// handed to native_stack_low by enter_call.
Interpreter::Interpreter() : this_sym_(intern("this")), stack_floor_(native_stack_floor()) {
    grow_cells(this_sym_);
}

Interpreter::~Interpreter() = default;

// The program is taken by value so each statement can be released as soon as it has run. For
// example, if the second of three statements fails, the first is already freed and the third is
// never compiled. The pending message is moved into the Result by take_error.
Result<void> Interpreter::run(StmtList program) {
    for (StmtPtr& stmt : program) {
        bool ok = exec_stmt(stmt);
        // The reset happens before the ok check, so a failing statement is released too.
        stmt.reset();
        if (!ok) return kestrin::fail(take_error());
        if (returning_) break;
    }
    return {};
}

// The compiled code lives in the local unit, so nothing compiled for a top-level statement
// outlives this call.
bool Interpreter::exec_stmt(const StmtPtr& stmt) {
    CodeUnit unit;
    const StmtNode* node = compile_stmt(stmt, unit);
    // The cells must be covered after compiling and before running. Compiling may intern new
    // symbols, and the nodes reach their cells through the unchecked cell().
    cover_symbols();
    return node->exec(*this);
}

// Unlike run, this leaves the statements in place and does not clear a pending return. The caller
// sees returning_ still set and takes the value with take_return.
bool Interpreter::exec_body(const StmtList& body) {
    for (const StmtPtr& s : body) {
        if (!exec_stmt(s)) return false;
        if (returning_) return true;
    }
    return true;
}

bool Interpreter::fail_too_deep() { return fail(kDepthExceeded); }

bool Interpreter::fail_interrupted() { return fail("Kesildi"); }

struct Exec {
    // With no initialiser, the name is bound to a null Value. The binding always goes into the
    // innermost scope, so it hides an outer variable of the same name rather than changing it.
    static bool let(Interpreter& in, const StmtNode& n) {
        const LetNode& let = n.as<LetNode>();
        Value v;
        // On failure nothing is bound, so the name keeps whatever binding it had.
        if (let.value && !let.value->eval(in, v)) return false;
        in.define_var(let.sym, std::move(v));
        return true;
    }

    // A function declaration is an ordinary variable binding in the innermost scope, so a later
    // let of the same name replaces it.
    static bool func_decl(Interpreter& in, const StmtNode& n) {
        const auto& decl = n.as<FuncDeclNode>().decl;
        in.define_var(decl->name.sym, Value::function(decl));
        return true;
    }

    static bool class_decl(Interpreter& in, const StmtNode& n) {
        in.declare_class(n.as<ClassDeclNode>().decl);
        return true;
    }

    static bool template_decl(Interpreter& in, const StmtNode& n) {
        in.declare_template(n.as<TemplateDeclNode>().decl);
        return true;
    }

    // The value is evaluated for its effects, and the result is dropped.
    static bool expr_stmt(Interpreter& in, const StmtNode& n) {
        Value ignored;
        return n.as<ExprStmtNode>().expr->eval(in, ignored);
    }

    // An assignment standing as a statement: the value moves into the variable.
    static bool assign_stmt(Interpreter& in, const StmtNode& n) {
        // This node is only chosen when the expression's eval_fn is Eval::assign, so the cast
        // holds. No result is needed, so the value is moved straight into the store.
        const AssignNode& a = n.as<ExprStmtNode>().expr->as<AssignNode>();
        Value v;
        if (!a.value->eval(in, v)) return false;
        Eval::store(in, a.name->sym, std::move(v));
        return true;
    }

    // `x = x op k` standing as a statement.
    template <BinaryOp Op>
    static bool step_stmt(Interpreter& in, const StmtNode& n) {
        const ExprNode& e = *n.as<ExprStmtNode>().expr;
        int64_t r;
        // The integer path's result r is not used. When that path does not handle the step, the
        // node's general evaluation runs instead.
        if (Eval::step_ints<Op>(in, e.as<StepAssignNode>(), r)) return true;
        Value ignored;
        return e.eval(in, ignored);
    }

    static bool import(Interpreter& in, const StmtNode& n) { return in.import_path(*n.as<ImportNode>().path); }

    static bool return_stmt(Interpreter& in, const StmtNode& n) {
        if (!n.return_value) in.return_value_ = Value();
        else if (!n.return_value->eval(in, in.return_value_)) return false;  // the slot is unused until returning_
        // Every body and loop runner checks this flag after each statement and stops. take_return
        // clears it.
        in.returning_ = true;
        return true;
    }

    // select_run chooses this when the node has exactly one arm, which spares the loop. With no
    // else, a false condition succeeds without running anything.
    static bool if_one(Interpreter& in, const StmtNode& n) {
        const IfNode& s = n.as<IfNode>();
        bool cond;
        if (!s.arms[0].cond->test(in, cond)) return false;
        if (cond) return in.run_block(s.arms[0].body);
        return !s.has_else || in.run_block(s.else_body);
    }

    static bool if_stmt(Interpreter& in, const StmtNode& n) {
        const IfNode& s = n.as<IfNode>();
        // Arms are tested in order and the first true one runs. The conditions after it are never
        // evaluated.
        for (const IfNode::Arm& arm : s.arms) {
            bool cond;
            if (!arm.cond->test(in, cond)) return false;
            if (cond) return in.run_block(arm.body);
        }
        return !s.has_else || in.run_block(s.else_body);
    }

    static bool while_stmt(Interpreter& in, const StmtNode& n) {
        const WhileNode& w = n.as<WhileNode>();
        for (;;) {
            bool cond;
            if (!w.cond->test(in, cond)) return false;
            if (!cond) return true;
            if (!in.run_block(w.body)) return false;
            if (in.returning_) return true;
            // The interrupt check sits on the back-edge, after the return check, so a return
            // inside the body still ends the loop normally.
            if (!in.not_interrupted()) return false;
        }
    }

    // A while loop whose condition compares a variable with an integer literal.
    template <BinaryOp Op, bool SmallRight>
    static bool while_var_int(Interpreter& in, const StmtNode& n) {
        const WhileNode& w = n.as<WhileNode>();
        const BinaryNode& b = w.cond->as<BinaryNode>();
        for (;;) {
            bool cond;
            const Interpreter::Cell& c = in.cell(b.left_sym);
            // The direct comparison runs only when the variable is bound, holds an int, and
            // small_int_truth accepts it. Otherwise the general test runs and reports any error.
            // For example, with `while i < 10` and i = 3, the test is done inline. If i holds a
            // string, the test falls back.
            if (!(c.depth != 0 && c.value.is_int() && small_int_truth<Op, SmallRight>(c.value.as_int(), b.right_int, cond)) &&
                !w.cond->test(in, cond))
                return false;
            if (!cond) return true;
            if (!in.run_block(w.body)) return false;
            if (in.returning_) return true;
            if (!in.not_interrupted()) return false;
        }
    }

    static bool for_stmt(Interpreter& in, const StmtNode& n) {
        const ForNode& f = n.as<ForNode>();
        // The initialiser runs once, as a statement. With no condition, the loop ends only by
        // return, error or interrupt.
        if (f.init && !f.init->exec(in)) return false;
        for (;;) {
            if (f.cond) {
                bool cond;
                if (!f.cond->test(in, cond)) return false;
                if (!cond) return true;
            }
            if (!in.run_block(f.body)) return false;
            if (in.returning_) return true;
            if (!in.not_interrupted()) return false;
            // The update runs after the body and the interrupt check, so it is skipped when the
            // body returns.
            if (f.update) {
                Value ignored;
                if (!f.update->eval(in, ignored)) return false;
            }
        }
    }

    static bool for_in(Interpreter& in, const StmtNode& n) {
        const ForInNode& s = n.as<ForInNode>();
        Value iterable;
        if (!s.iterable->eval(in, iterable)) return false;
        // The items are copied out before the loop starts, so changes the body makes to the list
        // or dict do not change what is visited.
        std::vector<Value> items;
        switch (iterable.kind()) {
            case ValueKind::String: items = collect_char_values(iterable.as_string()); break;
            case ValueKind::List: items = iterable.list_items(); break;
            case ValueKind::Dict: items = collect_dict_keys(iterable.dict_map()); break;
            default:
                return in.fail(std::string("'") + iterable.type_name() + "' türü üzerinde döngü kurulamaz");
        }
        // Dropping the iterable here releases this reference for the whole loop.
        iterable = Value();
        ScopeGuard scope(in);
        for (Value& item : items) {
            // After the first item, the cell's depth equals the scope's depth. So each later item
            // overwrites the binding without pushing another saved entry: a loop over 1000 items
            // saves one.
            in.define_var(s.var, std::move(item));
            if (!in.run_block(s.body)) return false;
            if (in.returning_) return true;
            if (!in.not_interrupted()) return false;
        }
        return true;
    }

    static bool try_stmt(Interpreter& in, const StmtNode& n) {
        const TryNode& s = n.as<TryNode>();
        // A body that ends in a pending return counts as success, so the return passes through the
        // try.
        if (in.run_block(s.body)) return true;
        // The error is taken out of the interpreter, so the catch block starts with no pending
        // message. A failure inside the catch propagates as usual.
        Value message = Value::string(in.take_error());
        ScopeGuard scope(in);
        in.define_var(s.catch_var, std::move(message));
        return in.run_block(s.catch_body);
    }
};

// The select_run overloads fix each node's exec_fn once, when it is compiled.
void select_run(LetNode& n) { n.exec_fn = &Exec::let; }
void select_run(FuncDeclNode& n) { n.exec_fn = &Exec::func_decl; }
void select_run(ClassDeclNode& n) { n.exec_fn = &Exec::class_decl; }
void select_run(TemplateDeclNode& n) { n.exec_fn = &Exec::template_decl; }
namespace {

// This maps a runtime operator to the instantiation Pick<Op>::fn. Operators not listed get
// `other`.
template <template <BinaryOp> class Pick>
StmtNode::ExecFn by_op(BinaryOp op, StmtNode::ExecFn other) {
    switch (op) {
        case BinaryOp::Add: return Pick<BinaryOp::Add>::fn;
        case BinaryOp::Sub: return Pick<BinaryOp::Sub>::fn;
        case BinaryOp::Mul: return Pick<BinaryOp::Mul>::fn;
        case BinaryOp::Div: return Pick<BinaryOp::Div>::fn;
        case BinaryOp::Mod: return Pick<BinaryOp::Mod>::fn;
        case BinaryOp::Eq: return Pick<BinaryOp::Eq>::fn;
        case BinaryOp::Ne: return Pick<BinaryOp::Ne>::fn;
        case BinaryOp::Lt: return Pick<BinaryOp::Lt>::fn;
        case BinaryOp::Le: return Pick<BinaryOp::Le>::fn;
        case BinaryOp::Gt: return Pick<BinaryOp::Gt>::fn;
        case BinaryOp::Ge: return Pick<BinaryOp::Ge>::fn;
        default: return other;
    }
}

// These wrappers exist because by_op takes a template with one BinaryOp parameter and reads its
// static fn.
template <BinaryOp Op> struct StepStmt { static constexpr StmtNode::ExecFn fn = &Exec::step_stmt<Op>; };
template <BinaryOp Op> struct WhileVarInt { static constexpr StmtNode::ExecFn fn = &Exec::while_var_int<Op, false>; };
template <BinaryOp Op> struct WhileVarSmallInt {
    static constexpr StmtNode::ExecFn fn = &Exec::while_var_int<Op, true>;
};

}  // namespace

// Each check overrides the one before it. A step whose operator by_op does not list keeps
// expr_stmt.
void select_run(ExprStmtNode& n) {
    n.exec_fn = &Exec::expr_stmt;
    const ExprNode& e = *n.expr;
    if (e.eval_fn == &Eval::assign) n.exec_fn = &Exec::assign_stmt;
    if (const auto* step = dynamic_cast<const StepAssignNode*>(&e))
        n.exec_fn = by_op<StepStmt>(step->op, &Exec::expr_stmt);
}
void select_run(ImportNode& n) { n.exec_fn = &Exec::import; }
void select_run(IfNode& n) { n.exec_fn = n.arms.size() == 1 ? &Exec::if_one : &Exec::if_stmt; }
void select_run(WhileNode& n) {
    n.exec_fn = &Exec::while_stmt;
    const auto* b = dynamic_cast<const BinaryNode*>(n.cond);
    // The specialised loop needs a comparison of a variable on the left with an integer literal on
    // the right. below_exact_limit on that literal picks the variant once, when the node is
    // compiled.
    if (b && is_comparison(b->op) && b->left_kind == Operand::Var && b->right_kind == Operand::Int)
        n.exec_fn = below_exact_limit(b->right_int) ? by_op<WhileVarSmallInt>(b->op, &Exec::while_stmt)
                                                    : by_op<WhileVarInt>(b->op, &Exec::while_stmt);
}
void select_run(ForNode& n) { n.exec_fn = &Exec::for_stmt; }
void select_run(ForInNode& n) { n.exec_fn = &Exec::for_in; }
void select_run(TryNode& n) { n.exec_fn = &Exec::try_stmt; }
// This takes a plain StmtNode because return_stmt reads return_value directly from StmtNode.
void select_return(StmtNode& n) { n.exec_fn = &Exec::return_stmt; }

}  // namespace kestrin
