// The expression evaluator.
#include "builtins/builtins.h"
#include "interpreter/interpreter.h"
#include "interpreter/operators.h"
#include "stdlib/stdlib.h"

namespace kestrin {
namespace {

// Truncates the argument stack back to where a call's arguments began.
class ArgFrame {
public:
    ArgFrame(StackVector<Value>& stack) : stack_(stack), base_(stack.size()) {}
    ~ArgFrame() { stack_.truncate(base_); }
    size_t base() const { return base_; }

private:
    StackVector<Value>& stack_;
    size_t base_;
};

// Truncates the operator stack of a chain back to where it began.
class ChainFrame {
public:
    ChainFrame(StackVector<const Binary*>& stack, size_t base) : stack_(stack), base_(base) {}
    ~ChainFrame() { stack_.truncate(base_); }

private:
    StackVector<const Binary*>& stack_;
    size_t base_;
};

Symbol symbol_math() { static const Symbol s = intern("math"); return s; }
Symbol symbol_serve() { static const Symbol s = intern("serve"); return s; }

// The memo in a Call node for the name `serve`, which no table lookup may shadow.
constexpr int32_t kServeSlot = -3;

std::string int_text(int64_t v) {
    std::string s;
    append_int(s, v);
    return s;
}

// Where index `i` falls in a sequence of `n` elements, a negative index counting from
// the end; false when it falls outside.
bool element_position(int64_t i, size_t n, size_t& at) {
    int64_t count = static_cast<int64_t>(n);
    int64_t pos = i < 0 ? i + count : i;
    if (pos < 0 || pos >= count) return false;
    at = static_cast<size_t>(pos);
    return true;
}

}  // namespace

bool Interpreter::fail(std::string message) {
    error_ = std::move(message);
    return false;
}

bool Interpreter::eval(const Expr& e, Value& out) {
    switch (e.kind) {
        case ExprKind::IntLit: out = Value::integer(e.as<IntLit>().value); return true;
        case ExprKind::FloatLit: out = Value::floating(e.as<FloatLit>().value); return true;
        case ExprKind::StrLit: out = Value::string(e.as<StrLit>().value); return true;
        case ExprKind::BoolLit: out = Value::boolean(e.as<BoolLit>().value); return true;
        case ExprKind::NullLit: out = Value::null(); return true;
        case ExprKind::ListLit: return eval_list(e.as<ListLit>(), out);
        case ExprKind::DictLit: return eval_dict(e.as<DictLit>(), out);
        case ExprKind::Ident: return eval_ident(e.as<Ident>(), out);
        case ExprKind::Binary: return eval_binary(e.as<Binary>(), out);
        case ExprKind::Unary: return eval_unary(e.as<Unary>(), out);
        case ExprKind::Assign: return eval_assign(e.as<Assign>(), out);
        case ExprKind::IndexAssign: return eval_index_assign(e.as<IndexAssign>(), out);
        case ExprKind::FieldAssign: return eval_field_assign(e.as<FieldAssign>(), out);
        case ExprKind::Call: return eval_call(e.as<Call>(), out);
        case ExprKind::MethodCall: return eval_method_call(e.as<MethodCall>(), out);
        case ExprKind::Field: return eval_field(e.as<Field>(), out);
        case ExprKind::Index: return eval_index(e.as<Index>(), out);
        case ExprKind::New: return eval_new(e.as<New>(), out);
        case ExprKind::Ternary: return eval_ternary(e.as<Ternary>(), out);
        case ExprKind::TemplateCall: return eval_template_call(e.as<TemplateCall>(), out);
    }
    return false;
}

inline bool Interpreter::eval_args(const std::vector<ExprPtr>& args, size_t& base) {
    base = arg_stack_.size();
    for (const ExprPtr& a : args) {
        Value v;
        if (!eval_fast(*a, v)) return false;
        arg_stack_.push_back(std::move(v));
    }
    return true;
}

bool Interpreter::fail_undefined(const Name& name) { return fail("Undefined variable: " + name.text); }

bool Interpreter::eval_ident(const Ident& e, Value& out) {
    const Value* v = lookup_var(e.name.sym);
    if (!v) return fail_undefined(e.name);
    out = *v;
    return true;
}

bool Interpreter::eval_new(const New& e, Value& out) {
    ArgFrame frame(arg_stack_);
    size_t base;
    if (!eval_args(e.args, base)) return false;
    return instantiate_class(e.class_name, arg_span(base), out);
}

bool Interpreter::eval_ternary(const Ternary& e, Value& out) {
    Value cond;
    if (!eval(*e.cond, cond)) return false;
    return eval(cond.is_truthy() ? *e.then_expr : *e.else_expr, out);
}


bool Interpreter::eval_list(const ListLit& e, Value& out) {
    std::vector<Value> items;
    items.reserve(e.elements.size());
    for (const ExprPtr& el : e.elements) {
        Value v;
        if (!eval(*el, v)) return false;
        items.push_back(std::move(v));
    }
    out = Value::list(std::move(items));
    return true;
}

bool Interpreter::eval_dict(const DictLit& e, Value& out) {
    Dict map;
    map.reserve(e.entries.size());
    for (const auto& [key_expr, value_expr] : e.entries) {
        Value key, value;
        if (!eval(*key_expr, key)) return false;
        RcString text = key_text(key);
        key = Value();
        if (!eval(*value_expr, value)) return false;
        map.set(text, std::move(value));
    }
    out = Value::dict(std::move(map));
    return true;
}

namespace {

// Whether evaluating `e` can change no variable, so an operand read before it may be
// borrowed in place instead of copied.
bool changes_nothing(const Expr& e) {
    switch (e.kind) {
        case ExprKind::IntLit:
        case ExprKind::FloatLit:
        case ExprKind::StrLit:
        case ExprKind::BoolLit:
        case ExprKind::NullLit:
        case ExprKind::Ident: return true;
        default: return false;
    }
}

}  // namespace

bool Interpreter::eval_operand(const Expr& e, Value& tmp, const Value*& ref) {
    switch (e.kind) {
        case ExprKind::Ident: {
            const Name& name = e.as<Ident>().name;
            ref = lookup_var(name.sym);
            return ref || fail_undefined(name);
        }
        case ExprKind::IntLit:
            tmp = Value::integer(e.as<IntLit>().value);
            ref = &tmp;
            return true;
        default:
            ref = &tmp;
            return eval_fast(e, tmp);
    }
}

bool Interpreter::eval_truth_general(const Expr& e, bool& truth) {
    if (e.kind == ExprKind::Binary) {
        const Binary& b = e.as<Binary>();
        if (b.op >= BinaryOp::Eq && b.op <= BinaryOp::Ge && changes_nothing(*b.right)) {
            Value left_tmp, right_tmp, result;
            const Value* left;
            const Value* right;
            if (!eval_operand(*b.left, left_tmp, left) || !eval_operand(*b.right, right_tmp, right))
                return false;
            if (!(left->is_int() && right->is_int() && small_int_op(left->as_int(), b.op, right->as_int(), result)) &&
                !binary_op(*left, b.op, *right, result, error_))
                return false;
            truth = result.as_bool();
            return true;
        }
    }
    Value v;
    if (!eval(e, v)) return false;
    truth = v.is_truthy();
    return true;
}

bool Interpreter::eval_binary(const Binary& e, Value& out) {
    if (small_int_binary(e, out)) return true;
    return eval_binary_general(e, out);
}

bool Interpreter::eval_binary_general(const Binary& e, Value& out) {
    if (e.left->kind == ExprKind::Binary) return eval_binary_chain(e, out);
    if (e.op == BinaryOp::And || e.op == BinaryOp::Or) {
        Value left;
        if (!eval(*e.left, left) || !apply_to_left(e, left)) return false;
        out = std::move(left);
        return true;
    }
    // A variable operand is read in place when nothing evaluated after it can change it.
    Value left_tmp, right_tmp;
    const Value* left;
    const Value* right;
    if (changes_nothing(*e.right)) {
        if (!eval_operand(*e.left, left_tmp, left)) return false;
    } else {
        if (!eval_fast(*e.left, left_tmp)) return false;
        left = &left_tmp;
    }
    if (!eval_operand(*e.right, right_tmp, right)) return false;
    if (left->is_int() && right->is_int() && small_int_op(left->as_int(), e.op, right->as_int(), out))
        return true;
    return binary_op(*left, e.op, *right, out, error_);
}

// `acc` holds the value of e's left operand; replaces it with the value of `e`.
bool Interpreter::apply_to_left(const Binary& e, Value& acc) {
    if (e.op == BinaryOp::And || e.op == BinaryOp::Or) {
        bool l = acc.is_truthy();
        if (e.op == BinaryOp::And ? !l : l) {
            acc = Value::boolean(l);
            return true;
        }
        Value right;
        if (!eval(*e.right, right)) return false;
        acc = Value::boolean(right.is_truthy());
        return true;
    }
    Value right_tmp, result;
    const Value* right;
    if (!eval_operand(*e.right, right_tmp, right)) return false;
    if (!(acc.is_int() && right->is_int() && small_int_op(acc.as_int(), e.op, right->as_int(), result)) &&
        !binary_op(acc, e.op, *right, result, error_))
        return false;
    acc = std::move(result);
    return true;
}

// A left-leaning chain `a op b op c ...`: the innermost pair first, then each operator
// up to `top` applied to the result so far, in a loop, so a chain of any length takes
// the same native stack. The operators are collected on `chain_stack_`, which nested
// chains in right operands share above this one's part.
bool Interpreter::eval_binary_chain(const Binary& top, Value& out) {
    size_t base = chain_stack_.size();
    const Binary* bottom = &top;
    while (bottom->left->kind == ExprKind::Binary) {
        chain_stack_.emplace_back(bottom);
        bottom = &bottom->left->as<Binary>();
    }
    ChainFrame frame(chain_stack_, base);
    // The result grows in a value of our own: `out` may be a slot (the pending return
    // value) that calls inside the right operands overwrite.
    Value acc;
    if (!eval_binary(*bottom, acc)) return false;
    for (size_t i = chain_stack_.size(); i > base; --i)
        if (!apply_to_left(*chain_stack_[i - 1], acc)) return false;
    out = std::move(acc);
    return true;
}

bool Interpreter::eval_unary(const Unary& e, Value& out) {
    Value operand;
    if (!eval(*e.operand, operand)) return false;
    return unary_op(e.op, operand, out, error_);
}

// «s = s + x» where s holds a string that nothing else shares: the text grows in place
// (with room to spare), so building a string in a loop takes linear time. Returns
// false when the assignment is not of that form; `done` tells whether it ran, and
// the evaluation's success is in the return value of the caller.
bool Interpreter::append_in_place(const Assign& e, Value& out, bool& done) {
    done = false;
    const Binary& sum = e.value->as<Binary>();
    const Value* current = lookup_var(e.name.sym);
    if (!current || !current->is_string()) return true;
    Value left = *current;
    Value right;
    if (!eval_fast(*sum.right, right)) return false;
    current = lookup_var(e.name.sym);
    // Only the variable and `left` may hold the text, and the variable must still
    // hold it: then nobody can see it change.
    if (!current || !current->is_string() || current->string_obj() != left.string_obj() ||
        left.string_obj()->refcount != 2) {
        std::string text(left.as_string());
        right.append_display(text);
        out = Value::string(text);
        assign_var(e.name.sym, out);
        done = true;
        return true;
    }
    left = Value();
    std::string more = right.is_string() ? std::string() : right.to_display_string();
    std::string_view tail = right.is_string() ? right.as_string() : std::string_view(more);
    StrObj* text = current->string_obj();
    if (!text->try_append(tail)) {
        StrObj* grown = StrObj::make(text->view(), std::max<size_t>(text->size() + tail.size(), 16));
        grown->try_append(tail);
        assign_var(e.name.sym, Value::string(grown));
    }
    out = *lookup_var(e.name.sym);
    done = true;
    return true;
}

bool Interpreter::eval_assign(const Assign& e, Value& out) {
    if (e.value->kind == ExprKind::Binary) {
        const Binary& sum = e.value->as<Binary>();
        if (sum.op == BinaryOp::Add && sum.left->kind == ExprKind::Ident &&
            sum.left->as<Ident>().name.sym == e.name.sym) {
            bool done;
            if (!append_in_place(e, out, done)) return false;
            if (done) return true;
        }
    }
    if (!eval_fast(*e.value, out)) return false;
    assign_var(e.name.sym, out);
    return true;
}

bool Interpreter::eval_index_assign(const IndexAssign& e, Value& out) {
    Value object, index;
    if (!eval(*e.object, object) || !eval(*e.index, index) || !eval(*e.value, out)) return false;
    if (object.is_list()) {
        if (!index.is_int()) return fail("Liste indeksi tamsayı olmalı");
        std::vector<Value>& items = object.list_items();
        size_t at;
        if (!element_position(index.as_int(), items.size(), at))
            return fail("Liste indeksi sınır dışı: " + int_text(index.as_int()));
        items[at] = out;
        return true;
    }
    if (object.is_dict()) {
        object.dict_map().set(key_text(index), out);
        return true;
    }
    return fail("Bu değer indekslenerek atanamaz");
}

bool Interpreter::eval_field_assign(const FieldAssign& e, Value& out) {
    Value object;
    if (!eval(*e.object, object) || !eval(*e.value, out)) return false;
    if (!object.is_object()) return fail("Üye ataması yalnızca nesnelerde yapılabilir");
    object.object_fields().set(e.field.text, e.field.hash, out);
    return true;
}

bool Interpreter::eval_field(const Field& e, Value& out) {
    if (e.object->kind == ExprKind::Ident) {
        const Name& name = e.object->as<Ident>().name;
        if (name.sym == symbol_math() && !lookup_var(name.sym)) {
            if (e.field.text == "pi") { out = Value::floating(3.141592653589793); return true; }
            if (e.field.text == "e") { out = Value::floating(2.718281828459045); return true; }
        }
    }
    Value object;
    if (!eval(*e.object, object)) return false;
    if (object.is_object()) {
        const Value* v = object.object_fields().find(e.field.text, e.field.hash);
        out = v ? *v : Value();
    } else {
        out = Value();
    }
    return true;
}

bool Interpreter::eval_index(const Index& e, Value& out) {
    Value object, index;
    if (!eval(*e.object, object) || !eval(*e.index, index)) return false;
    switch (object.kind()) {
        case ValueKind::String: {
            if (!index.is_int()) return fail("String indeksi tamsayı olmalı");
            const StrObj& s = *object.string_obj();
            size_t at;
            if (!element_position(index.as_int(), s.char_count(), at))
                return fail("String indeksi sınır dışı: " + int_text(index.as_int()));
            out = Value::string(s.char_at(at));
            return true;
        }
        case ValueKind::List: {
            if (!index.is_int()) return fail("Liste indeksi tamsayı olmalı");
            const std::vector<Value>& items = object.list_items();
            size_t at;
            if (!element_position(index.as_int(), items.size(), at))
                return fail("Liste indeksi sınır dışı: " + int_text(index.as_int()));
            out = items[at];
            return true;
        }
        case ValueKind::Dict: {
            const Value* v = index.is_string() ? object.dict_map().find(index.as_string())
                                               : object.dict_map().find(index.to_display_string());
            out = v ? *v : Value();
            return true;
        }
        default: return fail("Bu değer indekslenemez");
    }
}

bool Interpreter::eval_call(const Call& e, Value& out) {
    ArgFrame frame(arg_stack_);
    size_t base;
    if (!eval_args(e.args, base)) return false;
    if (e.builtin_slot == -2) e.builtin_slot = e.name.sym == symbol_serve() ? kServeSlot : builtin_table().slot_of(e.name.text);
    if (e.builtin_slot == kServeSlot) return builtin_serve(arg_span(base), out);
    if (e.builtin_slot >= 0) {
        std::optional<Value> r = builtin_table().at(e.builtin_slot)(arg_span(base));
        if (r) {
            out = std::move(*r);
            return true;
        }
    }
    if (find_class(e.name.sym)) return instantiate_class(e.name, arg_span(base), out);
    const Value* var = lookup_var(e.name.sym);
    if (!var) return fail("Tanımsız fonksiyon: " + e.name.text);
    if (!var->is_function()) return fail(e.name.text + " is not a function");
    Value function = *var;  // holds the body for the whole call
    return call_function(function, arg_span(base), out);
}

bool Interpreter::eval_method_call(const MethodCall& e, Value& out) {
    ArgFrame frame(arg_stack_);
    size_t base;
    if (!eval_args(e.args, base)) return false;
    if (e.object->kind == ExprKind::Ident) {
        const Name& module = e.object->as<Ident>().name;
        if (!lookup_var(module.sym)) {
            std::optional<Value> r = call_stdlib(module.text, e.method.text, arg_span(base));
            if (r) {
                out = std::move(*r);
                return true;
            }
        }
    }
    Value receiver;
    if (!eval(*e.object, receiver)) return false;
    return call_method(receiver, e.method, arg_span(base), out);
}

bool Interpreter::eval_template_call(const TemplateCall& e, Value& out) {
    // The template must exist before anything is evaluated; each application then
    // takes the template that holds the name at that moment.
    if (!find_template(e.name.sym)) return fail("Tanımsız kestrin: " + e.name.text);
    ArgFrame frame(arg_stack_);
    if (!e.spread) {
        size_t base;
        if (!eval_args(e.args, base)) return false;
        return instantiate_template(e.name, arg_span(base), out);
    }
    Value operand;
    if (!eval(*e.args[0], operand)) return false;
    if (!operand.is_list()) return fail(std::string("!* yalnızca listeye uygulanır, bulunan: ") + operand.type_name());
    std::vector<Value> elements = operand.list_items();
    std::vector<Value> results;
    results.reserve(elements.size());
    for (Value& element : elements) {
        Value made;
        if (!instantiate_template(e.name, std::span<Value>(&element, 1), made)) return false;
        results.push_back(std::move(made));
    }
    out = Value::list(std::move(results));
    return true;
}

}  // namespace kestrin
