// Calls: by name, of methods, of constructors and templates; user function bodies.
#include <array>

#include "builtins/builtins.h"
#include "interpreter/eval.h"
#include "stdlib/stdlib.h"

namespace kestrin {
namespace {

// Truncates the argument stack back to where a call's arguments began.
class ArgFrame {
public:
    explicit ArgFrame(StackVector<Value>& stack) : stack_(stack), base_(stack.size()) {}
    ~ArgFrame() { stack_.truncate(base_); }
    ArgFrame(const ArgFrame&) = delete;
    ArgFrame& operator=(const ArgFrame&) = delete;
    // The arguments pushed since the frame began.
    std::span<Value> args() { return {stack_.data() + base_, stack_.size() - base_}; }

private:
    StackVector<Value>& stack_;
    size_t base_;
};

}  // namespace

bool Eval::eval_args(Interpreter& in, const std::vector<const ExprNode*>& args) {
    for (const ExprNode* a : args) {
        Value v;
        if (!arg(in, *a, v)) return false;
        if (kCheckMoves && in.arg_stack_.size() <= kCheckedMovesUpTo) in.arg_stack_.move_storage();
        in.arg_stack_.push_back(std::move(v));
    }
    return true;
}

// The same for a call of a few arguments, into an array of the call's own.
template <size_t N>
[[gnu::always_inline]] static inline bool eval_fixed_args(Interpreter& in, const std::vector<const ExprNode*>& nodes,
                                                          std::array<Value, N>& args) {
    for (size_t i = 0; i < N; ++i)
        if (!Eval::arg(in, *nodes[i], args[i])) return false;
    return true;
}

// A call by name: serve, then the builtin of that name when it handles the arguments,
// then a class of that name, then a variable holding a function.
template <size_t N>
inline bool Eval::call_with(Interpreter& in, const CallNode& c, std::span<Value, N> args, Value& out) {
    if (c.is_serve) return in.builtin_serve(args, out);
    if (c.builtin >= 0) {
        std::optional<Value> r = builtin_table().at(c.builtin)(args);
        if (r) {
            out = std::move(*r);
            return true;
        }
    }
    return call_named(in, c, args, out);
}

template <size_t N>
inline bool Eval::call_named(Interpreter& in, const CallNode& c, std::span<Value, N> args, Value& out) {
    const Cell& cell = in.cell(c.sym);
    if (cell.names_class) return in.instantiate_class(*c.name, args, out);
    if (cell.depth == 0) return in.fail("Tanımsız fonksiyon: " + c.name->text);
    if (!cell.value.is_function()) return in.fail(c.name->text + " is not a function");
    // The site's cache holds the function value it saw last: the same value, or another
    // of the same declaration (declared again), runs the cached body.
    FunctionCode* code = c.cache.code;
    if (cell.value.heap_identity() != c.cache.function.heap_identity()) {
        // Taken before compiling: a first compile may move the cells, and `cell` with them.
        c.cache.function = cell.value;
        const Value& function = c.cache.function;
        if (!code || code->decl != &function.function_decl()) code = &in.function_code(function);
        c.cache.code = code;
    }
    return call_code(in, *code, args, out);
}

template <size_t N>
inline bool Eval::call_code(Interpreter& in, const FunctionCode& code, std::span<Value, N> args, Value& out) {
    if (!in.enter_call()) return false;
    CallScope frame(in);
    bind_args(in, code, args);
    return run_body(in, code.body, out);
}

template <size_t N>
inline void Eval::bind_args(Interpreter& in, const FunctionCode& code, std::span<Value, N> args) {
    if constexpr (N != std::dynamic_extent) {
        if (code.fresh_params && code.params.size() == N) {
            for (size_t i = 0; i < N; ++i) in.bind_fresh(code.params[i], std::move(args[i]));
            return;
        }
    }
    in.bind_params(code.params, args);
}

// A method body with `this` bound to the receiver. A model's fields are variables of
// the body, written back to the object when it succeeds.
template <size_t N>
inline bool Eval::run_method(Interpreter& in, const ClassDef& cls, const FunctionCode& code, const Value& receiver,
                             std::span<Value, N> args, Value& out) {
    if (!in.enter_call()) return false;
    CallScope frame(in);
    in.bind_fresh(in.this_sym_, Value(receiver));
    if (cls.is_model) return model_body(in, cls, code, *receiver.object_obj(), args, out);
    bind_args(in, code, args);
    return run_body(in, code.body, out);
}

bool Eval::model_body(Interpreter& in, const ClassDef& cls, const FunctionCode& code, ObjectObj& self,
                      std::span<Value> args, Value& out) {
    for (const Name* field : cls.field_names) {
        const Value* v = self.find(*field);
        in.define_var(field->sym, v ? *v : Value());
    }
    in.bind_params(code.params, args);
    if (!run_body(in, code.body, out)) return false;  // a failed model method writes nothing back
    for (const Name* field : cls.field_names) {
        const Value* v = in.lookup_var(field->sym);
        self.set(*field, v ? *v : Value());
    }
    return true;
}

inline bool Eval::run_body(Interpreter& in, const Block& body, Value& out) {
    for (const StmtNode* s : body) {
        switch (s->in_body) {
            case StmtNode::InBody::Return: return return_from_body(in, *s, out);
            case StmtNode::InBody::ReturnIf: {
                bool cond;
                if (!s->return_if->test(in, cond)) return false;
                if (cond) return return_from_body(in, *s, out);
                continue;
            }
            case StmtNode::InBody::Run: break;
        }
        if (!s->exec(in)) return false;
        if (in.returning_) {
            out = in.take_return();
            return true;
        }
    }
    out = Value();
    return true;
}

bool Eval::call(Interpreter& in, const ExprNode& n, Value& out) {
    const CallNode& c = n.as<CallNode>();
    ArgFrame frame(in.arg_stack_);
    if (!eval_args(in, c.args)) return false;
    return call_with(in, c, frame.args(), out);
}

// The same for a few arguments, which are evaluated into an array of the call's own.
template <size_t N, bool BuiltinFirst>
bool Eval::call_fixed(Interpreter& in, const ExprNode& n, Value& out) {
    const CallNode& c = n.as<CallNode>();
    std::array<Value, N> args;
    if (!eval_fixed_args(in, c.args, args)) return false;
    if constexpr (BuiltinFirst) return call_with(in, c, std::span<Value, N>(args), out);
    return call_named(in, c, std::span<Value, N>(args), out);
}

// A standard module's function; false when the module has none of that name.
[[gnu::noinline]] static bool module_call(const MethodCallNode& m, std::span<Value> args, Value& out) {
    std::optional<Value> r = call_stdlib(m.module->text, m.method->text, args);
    if (!r) return false;
    out = std::move(*r);
    return true;
}

// After the arguments: a dotted standard-module call when the receiver is a name
// that no variable has, else the receiver and its method. The site's cache holds the
// class record and method it found last; a hit runs the method at once when the
// record is not a model's (a model's method needs its record after the body, which
// the general path holds).
template <class ArgsOf>
inline bool Eval::method_with(Interpreter& in, const MethodCallNode& m, ArgsOf args_of, Value& out) {
    if (m.module && in.cell(m.module->sym).depth == 0 && module_call(m, args_of(), out)) return true;
    Value receiver;
    if (!arg(in, *m.object, receiver)) return false;
    auto args = args_of();  // the receiver's calls may have moved the argument stack
    if (!receiver.is_object()) return in.call_method(receiver, *m.method, args, out);
    const ClassDef* current = in.find_class(receiver.object_obj()->shape->class_sym());
    if (current && m.cache.cls.get() == current && !current->is_model)
        return run_method(in, *current, *m.cache.code, receiver, args, out);
    return object_method(in, m, receiver, args, out);
}

bool Eval::object_method(Interpreter& in, const MethodCallNode& m, const Value& receiver, std::span<Value> args,
                         Value& out) {
    return in.call_object_method(receiver, *m.method, args, out, &m.cache);
}

bool Eval::method_call(Interpreter& in, const ExprNode& n, Value& out) {
    const MethodCallNode& m = n.as<MethodCallNode>();
    ArgFrame frame(in.arg_stack_);
    if (!eval_args(in, m.args)) return false;
    return method_with(in, m, [&frame] { return frame.args(); }, out);
}

template <size_t N>
bool Eval::method_fixed(Interpreter& in, const ExprNode& n, Value& out) {
    const MethodCallNode& m = n.as<MethodCallNode>();
    std::array<Value, N> args;
    if (!eval_fixed_args(in, m.args, args)) return false;
    return method_with(in, m, [&args] { return std::span<Value, N>(args); }, out);
}

bool Eval::new_object(Interpreter& in, const ExprNode& n, Value& out) {
    const NewNode& nw = n.as<NewNode>();
    ArgFrame frame(in.arg_stack_);
    if (!eval_args(in, nw.args)) return false;
    return in.instantiate_class(*nw.class_name, frame.args(), out);
}

template <size_t N>
bool Eval::new_fixed(Interpreter& in, const ExprNode& n, Value& out) {
    const NewNode& nw = n.as<NewNode>();
    std::array<Value, N> args;
    if (!eval_fixed_args(in, nw.args, args)) return false;
    return in.instantiate_class(*nw.class_name, args, out);
}

bool Eval::template_call(Interpreter& in, const ExprNode& n, Value& out) {
    const TemplateCallNode& t = n.as<TemplateCallNode>();
    // The template must exist before anything is evaluated; each application then
    // takes the template that holds the name at that moment.
    if (!in.find_template(t.name->sym)) return in.fail("Tanımsız kestrin: " + t.name->text);
    ArgFrame frame(in.arg_stack_);
    if (!t.spread) {
        if (!eval_args(in, t.args)) return false;
        return in.instantiate_template(*t.name, frame.args(), out);
    }
    Value operand;
    if (!t.args[0]->eval(in, operand)) return false;
    if (!operand.is_list())
        return in.fail(std::string("!* yalnızca listeye uygulanır, bulunan: ") + operand.type_name());
    std::vector<Value> elements = operand.list_items();
    std::vector<Value> results;
    results.reserve(elements.size());
    for (Value& element : elements) {
        Value made;
        if (!in.instantiate_template(*t.name, std::span<Value>(&element, 1), made)) return false;
        results.push_back(std::move(made));
    }
    out = Value::list(std::move(results));
    return true;
}

namespace {

// The run function for a call of `arity` arguments: an array of the call's own for a
// few, the shared argument stack for more.
template <template <size_t> class Fixed>
ExprNode::EvalFn by_arity(size_t arity, ExprNode::EvalFn general) {
    switch (arity) {
        case 0: return Fixed<0>::fn;
        case 1: return Fixed<1>::fn;
        case 2: return Fixed<2>::fn;
        case 3: return Fixed<3>::fn;
        case 4: return Fixed<4>::fn;
        default: return general;
    }
}

template <size_t N> struct CallFixed { static constexpr ExprNode::EvalFn fn = &Eval::call_fixed<N, true>; };
template <size_t N> struct ScriptCallFixed { static constexpr ExprNode::EvalFn fn = &Eval::call_fixed<N, false>; };
template <size_t N> struct MethodFixed { static constexpr ExprNode::EvalFn fn = &Eval::method_fixed<N>; };
template <size_t N> struct NewFixed { static constexpr ExprNode::EvalFn fn = &Eval::new_fixed<N>; };

}  // namespace

void select_run(CallNode& n) {
    bool builtin_first = n.is_serve || n.builtin >= 0;
    Eval::set(n, builtin_first ? by_arity<CallFixed>(n.args.size(), &Eval::call)
                               : by_arity<ScriptCallFixed>(n.args.size(), &Eval::call));
}
void select_run(MethodCallNode& n) { Eval::set(n, by_arity<MethodFixed>(n.args.size(), &Eval::method_call)); }
void select_run(NewNode& n) { Eval::set(n, by_arity<NewFixed>(n.args.size(), &Eval::new_object)); }
void select_run(TemplateCallNode& n) { Eval::set(n, &Eval::template_call); }

// ---------------------------------------------------------------------------
// Function and method bodies

// The compiled body of `decl`, made on first use; `owner` keeps the declaration alive.
FunctionCode& Interpreter::code_of(const FuncDecl& decl, std::shared_ptr<const void> owner) {
    std::unique_ptr<FunctionCode>& slot = function_codes_[&decl];
    if (!slot) {
        slot = std::make_unique<FunctionCode>();
        slot->owner = std::move(owner);
        slot->decl = &decl;
        for (const Param& p : decl.params) slot->params.push_back(p.name.sym);
        std::vector<Symbol> sorted = slot->params;
        std::sort(sorted.begin(), sorted.end());
        slot->fresh_params = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
        slot->body = compile_block(decl.body, slot->unit);
        cover_symbols();
    }
    return *slot;
}

FunctionCode& Interpreter::function_code(const Value& function) {
    return code_of(function.function_decl(), function.function_ptr());
}

FunctionCode& Interpreter::method_code(const ClassDef& cls, const FuncDecl& method) {
    return code_of(method, cls.decl);
}

bool Interpreter::call_function(const Value& function, std::span<Value> args, Value& out) {
    return Eval::call_code(*this, function_code(function), args, out);
}

// A method of an object's class, looked up by the class name at every call (a class
// declared again gives its methods to objects made before), through the site's cache
// of the record and method it found last.
bool Interpreter::call_object_method(const Value& receiver, const Name& method, std::span<Value> args,
                                     Value& out, MethodCache* cache) {
    Symbol class_sym = receiver.object_obj()->shape->class_sym();
    const ClassDef* current = find_class(class_sym);
    if (cache && current && cache->cls.get() == current) {
        Rc<ClassDef> cls = cache->cls;  // the cache may change while the method runs
        return run_method(*cls, *cache->code, receiver, args, out);
    }
    Rc<ClassDef> cls = class_ref(class_sym);  // survives a redeclaration
    if (!cls) return fail("Bilinmeyen sınıf: " + receiver.object_class().str());
    const FuncDecl* m = cls->find_method(method.sym);
    if (!m) return fail("'" + receiver.object_class().str() + "' sınıfında '" + method.text + "' metodu yok");
    FunctionCode& code = method_code(*cls, *m);
    if (cache) *cache = {cls, &code};
    return run_method(*cls, code, receiver, args, out);
}

bool Interpreter::run_method(const ClassDef& cls, const FunctionCode& code, const Value& receiver,
                             std::span<Value> args, Value& out) {
    return Eval::run_method(*this, cls, code, receiver, args, out);
}

}  // namespace kestrin
