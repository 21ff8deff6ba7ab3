// The state of one run of a source text and the tree walker over it.
//
// Variables use dynamic scoping by shallow binding: every name (an interned symbol)
// has one cell holding its innermost binding, so a lookup is one index operation
// however deep the call stack is. A scope that binds a name saves the cell's previous
// content on the save stack and puts it back when the scope is popped.
//
// The tree is compiled into nodes before it runs (code.h). Evaluation reports errors
// through its return value: every node returns false after storing the message (see
// `fail`), and every caller passes that on.
#pragma once

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ast/ast.h"
#include "interpreter/code.h"
#include "interpreter/operators.h"
#include "platform/interrupt.h"
#include "runtime/value.h"
#include "support/rc_ptr.h"
#include "support/result.h"
#include "support/stack_limit.h"
#include "support/stack_vector.h"

namespace kestrin {

using Args = std::span<const Value>;

// Field initialisers compiled on the first creation of an object: for each, the slot
// it fills, its name and its value (null: the field starts as null).
struct FieldInitCode {
    struct Init {
        uint32_t slot;
        const Name* name;
        const ExprNode* value;
    };
    CodeUnit unit;
    std::vector<Init> inits;
};

// A declared class or model, shared by every object and running method that uses it.
struct ClassDef : RefCounted {
    std::shared_ptr<const ClassDecl> decl;         // fields (Let statements) and methods
    RcString name;
    // The class's own methods sorted by symbol, one per name (a later one wins).
    std::vector<std::pair<Symbol, const FuncDecl*>> methods;
    std::vector<const Name*> field_names;          // the Let names, in order (model fields)
    bool is_model = false;
    Rc<Shape> shape;                               // the declared fields
    // Inline slots for a new object: the most fields an object of the class has had
    // at the end of its construction, so fields that constructors add need no
    // second allocation.
    uint32_t capacity = 0;
    bool fields_run_code = false;                  // some initialiser may run script code
    const FuncDecl* constructor = nullptr;         // init, else constructor, else none
    FunctionCode* constructor_code = nullptr;      // compiled on first use
    std::unique_ptr<FieldInitCode> init_code;      // made on first use

    const FuncDecl* find_method(Symbol name) const {
        auto it = std::lower_bound(methods.begin(), methods.end(), name,
                                   [](const auto& entry, Symbol sym) { return entry.first < sym; });
        return it != methods.end() && it->first == name ? it->second : nullptr;
    }
};

struct TemplateDef : RefCounted {
    std::shared_ptr<const TemplateDecl> decl;
    std::vector<Symbol> params;
    Rc<Shape> shape;                               // the fields, in their order
    std::unique_ptr<FieldInitCode> init_code;      // made on first use
};

// A build with KESTRIN_CHECK_CELLS moves the variable cells at every compile and the
// argument stack at every push, while they hold no more than kCheckedMovesUpTo
// entries (which keeps the check's cost linear in big programs; the faults it exposes,
// a reference held across such a move, show at any size).
#ifdef KESTRIN_CHECK_CELLS
inline constexpr bool kCheckMoves = true;
#else
inline constexpr bool kCheckMoves = false;
#endif
inline constexpr size_t kCheckedMovesUpTo = 4096;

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
    // A scope is pushed and popped by a ScopeGuard (below); the global scope is never
    // popped.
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
    // Runs statements in order, each compiled when it is reached; stops after an
    // error (false) or when a return is pending.
    bool exec_body(const StmtList& body);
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
        // A class has the symbol as its name (classes are never undeclared), so a
        // call by this name makes an object; kept here to save calls a lookup.
        bool names_class = false;
    };
    struct Saved {
        // Takes over the cell's current binding, leaving the cell's value null.
        Saved(Symbol n, Cell& cell) : name(n), depth(cell.depth), value(std::move(cell.value)) {}
        Symbol name;
        uint32_t depth;  // of the binding taken over
        Value value;
        uint64_t unused;  // makes the size a power of two, for cheap stack arithmetic
    };

    friend class ScopeGuard;
    friend class CallScope;
    friend class CallDepthGuard;
    friend struct Eval;  // the expression nodes (evaluator.cpp, calls.cpp)
    friend struct Exec;  // the statement nodes (executor.cpp)

    // Ends the innermost scope, whose bindings saved their cells' old content from
    // `mark` on: puts back what they hid, newest first. A dropped value is released
    // only once its cell is whole again.
    [[gnu::always_inline]] void pop_scope_bindings(size_t mark) {
        for (size_t n = saved_.size() - mark; n > 0; --n) {
            Saved& s = saved_.back();
            Cell& cell = cells_[s.name];
            swap(cell.value, s.value);  // the binding being dropped now sits in `s`
            cell.depth = s.depth;
            saved_.pop_back();
        }
        --depth_;
    }
    void ensure_cell(Symbol name) {
        if (name >= cell_count_) grow_cells(name);
    }
    void grow_cells(Symbol name);
    // The cell of a symbol that compiled code names: every symbol that existed when
    // the code was compiled has one (see `cover_symbols`).
    Cell& cell(Symbol name) { return cells_[name]; }
    // Called after compiling: cells for every symbol known so far. A build with
    // KESTRIN_CHECK_CELLS also moves them after every compile (see grow_cells).
    void cover_symbols() {
        if (symbol_count() > cell_count_ || (kCheckMoves && cell_count_ <= kCheckedMovesUpTo))
            grow_cells(symbol_count() - 1);
    }
    void declare_class(const std::shared_ptr<const ClassDecl>& decl);
    void declare_template(const std::shared_ptr<const TemplateDecl>& decl);

    // Compiles one statement of a program or imported file, runs it, drops the code.
    bool exec_stmt(const StmtPtr& stmt);
    // Runs a block; stops after an error (false) or when a return is pending.
    bool run_block(const Block& block) {
        for (const StmtNode* s : block) {
            if (!s->exec(*this)) return false;
            if (returning_) return true;
        }
        return true;
    }
    // The compiled body of a function value (compiled on its first call).
    FunctionCode& code_of(const FuncDecl& decl, std::shared_ptr<const void> owner);
    FunctionCode& function_code(const Value& function);
    FunctionCode& method_code(const ClassDef& cls, const FuncDecl& method);
    bool call_object_method(const Value& receiver, const Name& method, std::span<Value> args,
                            Value& out, MethodCache* cache);
    bool run_method(const ClassDef& cls, const FunctionCode& code, const Value& receiver,
                    std::span<Value> args, Value& out);
    // The compiled field initialisers (compiled on the first creation).
    static const FieldInitCode& class_inits(ClassDef& cls);
    static const FieldInitCode& template_inits(TemplateDef& def);
    [[gnu::cold]] bool fail_undefined(const Name& name);

    // Binds parameters by position, null for missing arguments. Done before anything
    // is evaluated: `args` may point into the argument stack, which later calls move.
    [[gnu::always_inline]] void bind_params(const std::vector<Symbol>& params, std::span<Value> args) {
        for (size_t i = 0; i < params.size(); ++i) define_var(params[i], i < args.size() ? std::move(args[i]) : Value());
    }
    // Binds a name that the innermost scope does not bind yet, such as a parameter with
    // a name of its own (`this` is a keyword, never a parameter) in a scope just
    // pushed: every name in compiled code has its cell.
    [[gnu::always_inline]] void bind_fresh(Symbol name, Value&& value) {
        Cell& cell = cells_[name];
        saved_.emplace_back(name, cell);  // leaves the cell's value null, owning nothing
        cell.depth = depth_;
        new (&cell.value) Value(std::move(value));
    }
    // Checked at every loop back-edge and call: false with "Kesildi" once Ctrl-C was
    // pressed in the shell. The flag stays raised until the line ends, so a catch
    // block cannot swallow it.
    [[gnu::always_inline]] bool not_interrupted() { return !interrupt_raised() || fail_interrupted(); }
    [[gnu::cold]] bool fail_interrupted();

    // False with the depth error when calls nest too deeply.
    [[gnu::always_inline]] bool enter_call() {
        if (!not_interrupted()) return false;
        if (call_depth_ < kMaxCallDepth && !native_stack_low(stack_floor_)) return true;
        return fail_too_deep();
    }
    [[gnu::cold]] bool fail_too_deep();

    std::vector<Cell> cells_;
    size_t cell_count_ = 0;  // cells_.size(), kept at hand for the lookups
    StackVector<Saved> saved_;
    uint32_t depth_ = 1;               // number of scopes on the stack

    bool returning_ = false;
    Value return_value_;
    std::string error_;

    // Declared classes and templates by the symbol of their name. Running code holds
    // its own reference, so a redeclaration never pulls a record from under it.
    std::vector<Rc<ClassDef>> classes_;
    std::vector<Rc<TemplateDef>> templates_;
    std::unordered_set<std::string> imported_;
    // Compiled function and method bodies by declaration; they live as long as the
    // interpreter, and so do the declarations they keep.
    std::unordered_map<const FuncDecl*, std::unique_ptr<FunctionCode>> function_codes_;

    const Symbol this_sym_;  // has a cell from the start
    StackVector<Value> arg_stack_;
    uint32_t call_depth_ = 0;
    uintptr_t stack_floor_;  // see native_stack_low
};

// Pushes a scope and pops it again on every way out.
class ScopeGuard {
public:
    explicit ScopeGuard(Interpreter& in) : in_(in), mark_(in.saved_.size()) { ++in_.depth_; }
    ~ScopeGuard() { in_.pop_scope_bindings(mark_); }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;

private:
    Interpreter& in_;
    size_t mark_;  // where the scope's saved bindings begin
};

// One level of script call nesting and its scope, for as long as it lives.
class CallScope {
public:
    explicit CallScope(Interpreter& in) : in_(in), mark_(in.saved_.size()) {
        ++in_.call_depth_;
        ++in_.depth_;
    }
    ~CallScope() {
        in_.pop_scope_bindings(mark_);
        --in_.call_depth_;
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    Interpreter& in_;
    size_t mark_;  // where the scope's saved bindings begin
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
