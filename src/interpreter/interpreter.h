// The state of one run of a source text and the tree walker over it.
//
// Variables use dynamic scoping by shallow binding: every name (an interned symbol)
// has one cell holding its innermost binding, so a lookup is one index operation
// however deep the call stack is. A scope that binds a name saves the cell's previous
// content on the save stack and puts it back when the scope is popped.
//
// Evaluation reports errors through its return value: `eval` and `exec` return false
// after storing the message (see `fail`), and every caller passes that on.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "ast/ast.h"
#include "interpreter/operators.h"
#include "platform/interrupt.h"
#include "runtime/value.h"
#include "support/rc_ptr.h"
#include "support/result.h"
#include "support/stack_limit.h"
#include "support/stack_vector.h"

namespace kestrin {

using Args = std::span<const Value>;

// A declared class or model, shared by every object and running method that uses it.
struct ClassDef : RefCounted {
    std::shared_ptr<const ClassDecl> decl;         // fields (Let statements) and methods
    RcString name;
    // The class's own methods sorted by symbol, one per name (a later one wins).
    std::vector<std::pair<Symbol, const FuncDecl*>> methods;
    std::vector<const Name*> field_names;          // the Let names, in order (model fields)
    bool is_model = false;

    const FuncDecl* find_method(Symbol name) const {
        auto it = std::lower_bound(methods.begin(), methods.end(), name,
                                   [](const auto& entry, Symbol sym) { return entry.first < sym; });
        return it != methods.end() && it->first == name ? it->second : nullptr;
    }
};

struct TemplateDef : RefCounted {
    std::shared_ptr<const TemplateDecl> decl;
};

// Deeper script recursion than this is refused even when the stack would allow it.
inline constexpr uint32_t kMaxCallDepth = 100000;

class Interpreter {
public:
    Interpreter();
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    // Runs a program's top-level statements in order, dropping each once it has run.
    // Stops at the first error, or successfully at a top-level return.
    Result<void> run(StmtList program);

    std::filesystem::path base_dir = ".";

    // --- Scopes -----------------------------------------------------------------
    void push_scope() {
        scope_marks_.push_back(saved_.size());
        ++depth_;
    }
    void pop_scope() {  // never removes the global scope
        if (scope_marks_.size() > 1) pop_scope_bindings();
    }
    const Value* lookup_var(Symbol name) const {
        return name < cell_count_ && cells_[name].depth != 0 ? &cells_[name].value : nullptr;
    }
    // Binds in the innermost scope.
    [[gnu::always_inline]] void define_var(Symbol name, Value&& value) {
        ensure_cell(name);
        Cell& cell = cells_[name];
        if (cell.depth != depth_) {
            saved_.emplace_back(name, cell);
            cell.depth = depth_;
        }
        cell.value = std::move(value);
    }
    void define_var(Symbol name, const Value& value) { define_var(name, Value(value)); }
    void assign_var(Symbol name, Value value);  // innermost scope that has it, else defines

    // --- Execution ----------------------------------------------------------------
    bool exec(const StmtPtr& stmt);
    // Runs statements in order; stops after an error (false) or when a return is pending.
    [[gnu::always_inline]] bool exec_body(const StmtList& body) {
        for (const StmtPtr& s : body) {
            if (!exec(s)) return false;
            if (returning_) return true;
        }
        return true;
    }
    // Runs a function or method body; `out` receives the value of its `return`, or null.
    [[gnu::always_inline]] bool run_body(const StmtList& body, Value& out) {
        out = Value();
        if (!exec_body(body)) return false;
        if (returning_) out = take_return();
        return true;
    }
    bool eval(const Expr& expr, Value& out);
    // `eval` with the most frequent kinds dispatched at the call site, which keeps the
    // processor's branch prediction per site on the hot paths.
    [[gnu::always_inline]] bool eval_fast(const Expr& e, Value& out) {
        switch (e.kind) {
            case ExprKind::IntLit: out = Value::integer(e.as<IntLit>().value); return true;
            case ExprKind::Ident: return eval_ident(e.as<Ident>(), out);
            case ExprKind::Call: return eval_call(e.as<Call>(), out);
            case ExprKind::Binary: return eval_binary(e.as<Binary>(), out);
            default: return eval(e, out);
        }
    }
    // Evaluates a condition to its truthiness. Comparisons of plain integers, the
    // usual loop and branch conditions, are decided without making a bool value.
    [[gnu::always_inline]] bool eval_truth(const Expr& e, bool& truth) {
        if (e.kind == ExprKind::Binary) {
            const Binary& b = e.as<Binary>();
            int64_t x, y;
            if (is_comparison(b.op) && int_operand(*b.left, x) && int_operand(*b.right, y) &&
                compare_ints(x, b.op, y, truth))
                return true;
        }
        return eval_truth_general(e, truth);
    }
    bool eval_truth_general(const Expr& expr, bool& truth);

    // Calls a function value; the caller keeps `function` alive until it returns.
    bool call_function(const Value& function, std::span<Value> args, Value& out);
    bool call_method(const Value& receiver, const Name& method, std::span<Value> args, Value& out);
    bool instantiate_class(const Name& class_name, std::span<Value> args, Value& out);
    bool instantiate_template(const Name& name, std::span<Value> args, Value& out);
    Rc<ClassDef> class_ref(Symbol name) const { return name < classes_.size() ? classes_[name] : Rc<ClassDef>(); }
    Rc<TemplateDef> template_ref(Symbol name) const {
        return name < templates_.size() ? templates_[name] : Rc<TemplateDef>();
    }
    bool import_path(const std::string& path);
    // `serve(port, handler)`: answers HTTP requests with the handler until it fails.
    bool builtin_serve(std::span<Value> args, Value& out);

    // Stores `message` as the pending error and returns false, for `return fail(...)`.
    [[gnu::cold]] bool fail(std::string message);
    std::string take_error() { return std::move(error_); }

    // Takes the value of the `return` statement that ended the last body.
    Value take_return() { returning_ = false; return std::move(return_value_); }

    const ClassDef* find_class(Symbol name) const {
        return name < classes_.size() ? classes_[name].get() : nullptr;
    }
    const TemplateDef* find_template(Symbol name) const {
        return name < templates_.size() ? templates_[name].get() : nullptr;
    }

private:
    struct Cell {
        Value value;
        uint32_t depth = 0;  // scope depth of the binding; 0: unbound
    };
    struct Saved {
        // Takes over the cell's current binding, leaving the cell empty.
        Saved(Symbol n, Cell& cell) : name(n), old{std::move(cell.value), cell.depth} {}
        Symbol name;
        Cell old;
    };

    friend class ScopeGuard;
    friend class CallDepthGuard;

    void pop_scope_bindings();
    void ensure_cell(Symbol name) {
        if (name >= cell_count_) grow_cells(name);
    }
    void grow_cells(Symbol name);
    void declare_class(const std::shared_ptr<const ClassDecl>& decl);
    void declare_template(const std::shared_ptr<const TemplateDecl>& decl);

    bool exec_let(const Let& s);
    bool exec_func_decl(const StmtPtr& sp);
    bool exec_if(const If& s);
    bool exec_while(const While& s);
    bool exec_for(const For& s);
    bool exec_return(const Return& s);
    bool exec_expr_stmt(const ExprStmt& s);
    bool exec_for_in(const ForIn& s);
    bool exec_try(const TryCatch& s);

    bool eval_ident(const Ident& e, Value& out);
    [[gnu::cold]] bool fail_undefined(const Name& name);
    bool eval_new(const New& e, Value& out);
    bool eval_ternary(const Ternary& e, Value& out);
    bool eval_call(const Call& e, Value& out);
    bool eval_method_call(const MethodCall& e, Value& out);
    bool eval_field(const Field& e, Value& out);
    bool eval_index(const Index& e, Value& out);
    bool eval_assign(const Assign& e, Value& out);
    bool append_in_place(const Assign& e, Value& out, bool& done);
    bool eval_index_assign(const IndexAssign& e, Value& out);
    bool eval_field_assign(const FieldAssign& e, Value& out);
    bool eval_template_call(const TemplateCall& e, Value& out);
    bool eval_dict(const DictLit& e, Value& out);
    bool eval_list(const ListLit& e, Value& out);
    bool eval_binary(const Binary& e, Value& out);
    bool eval_binary_general(const Binary& e, Value& out);
    bool eval_binary_chain(const Binary& top, Value& out);
    bool apply_to_left(const Binary& e, Value& acc);
    // Evaluates an operand: a variable is borrowed in place (`ref` points into its
    // cell), anything else is evaluated into `tmp`.
    bool eval_operand(const Expr& e, Value& tmp, const Value*& ref);
    // An integer literal, or a variable holding an integer, read without a copy.
    [[gnu::always_inline]] bool int_operand(const Expr& e, int64_t& v) const {
        if (e.kind == ExprKind::IntLit) {
            v = e.as<IntLit>().value;
            return true;
        }
        if (e.kind == ExprKind::Ident) {
            const Value* p = lookup_var(e.as<Ident>().name.sym);
            if (p && p->is_int()) {
                v = p->as_int();
                return true;
            }
        }
        return false;
    }
    // `b` computed directly when both operands are such plain integers.
    [[gnu::always_inline]] bool small_int_binary(const Binary& b, Value& out) const {
        int64_t x, y;
        return int_operand(*b.left, x) && int_operand(*b.right, y) && small_int_op(x, b.op, y, out);
    }
    bool eval_unary(const Unary& e, Value& out);
    // Evaluates `args` onto the argument stack; returns the index of the first.
    [[gnu::always_inline]] inline bool eval_args(const std::vector<ExprPtr>& args, size_t& base);
    std::span<Value> arg_span(size_t base) { return {arg_stack_.data() + base, arg_stack_.size() - base}; }

    bool call_object_method(const Value& receiver, const Name& method, std::span<Value> args,
                            Value& out);
    bool run_method_body(const ClassDef& cls, const FuncDecl& method, const Value& receiver,
                         std::span<Value> args, Value& out);
    // Binds parameters by position, null for missing arguments. Done before anything
    // is evaluated: `args` may point into the argument stack, which later calls move.
    [[gnu::always_inline]] void bind_params(const std::vector<Param>& params, std::span<Value> args) {
        size_t i = 0;
        for (const Param& p : params) {
            if (i < args.size()) define_var(p.name.sym, std::move(args[i]));
            else define_var(p.name.sym, Value());
            ++i;
        }
    }
    // Checked at every loop back-edge and call: false with "Kesildi" once Ctrl-C was
    // pressed in the shell. The flag stays raised until the line ends, so a catch
    // block cannot swallow it.
    bool not_interrupted() { return !interrupt_raised() || fail_interrupted(); }
    [[gnu::cold]] bool fail_interrupted();

    // False with the depth error when calls nest too deeply.
    bool enter_call() {
        if (!not_interrupted()) return false;
        if (call_depth_ < kMaxCallDepth && !native_stack_low(stack_floor_) &&
            ((call_depth_ & (kFrameMemoryStride - 1)) != kFrameMemoryStride - 1 || frames_fit_in_memory()))
            return true;
        return fail_too_deep();
    }
    // Every kFrameMemoryStride levels of nesting: false when the memory held since the
    // first such level has passed a quarter of the process's memory limit, so deep
    // recursion that keeps growing values alive ends with the depth error well before
    // memory runs out.
    static constexpr uint32_t kFrameMemoryStride = 256;
    [[gnu::cold]] bool frames_fit_in_memory();
    [[gnu::cold]] bool fail_too_deep();

    std::vector<Cell> cells_;
    size_t cell_count_ = 0;  // cells_.size(), kept at hand for the lookups
    StackVector<Saved> saved_;
    StackVector<size_t> scope_marks_;  // saved_.size() at each push; front is the global scope
    uint32_t depth_ = 1;               // number of scopes on the stack

    bool returning_ = false;
    Value return_value_;
    std::string error_;

    // Declared classes and templates by the symbol of their name. Running code holds
    // its own reference, so a redeclaration never pulls a record from under it.
    std::vector<Rc<ClassDef>> classes_;
    std::vector<Rc<TemplateDef>> templates_;
    std::unordered_set<std::string> imported_;

    StackVector<Value> arg_stack_;
    StackVector<const Binary*> chain_stack_;  // operators of the chains being evaluated
    uint32_t call_depth_ = 0;
    size_t frames_baseline_bytes_ = 0;  // resident memory at the first stride of nesting
    uintptr_t stack_floor_;  // see native_stack_low
};

// Pushes a scope and pops it again on every way out.
class ScopeGuard {
public:
    explicit ScopeGuard(Interpreter& in) : in_(in) { in_.push_scope(); }
    ~ScopeGuard() { in_.pop_scope(); }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

private:
    Interpreter& in_;
};

// Counts one level of script call nesting for as long as it lives.
class CallDepthGuard {
public:
    explicit CallDepthGuard(Interpreter& in) : in_(in) { ++in_.call_depth_; }
    ~CallDepthGuard() { --in_.call_depth_; }
    CallDepthGuard(const CallDepthGuard&) = delete;
    CallDepthGuard& operator=(const CallDepthGuard&) = delete;

private:
    Interpreter& in_;
};


}  // namespace kestrin
