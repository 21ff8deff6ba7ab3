// The expression nodes: literals, variables, operators, assignments, indexing and
// fields. Calls are in calls.cpp.
#include "interpreter/eval.h"

namespace kestrin {
namespace {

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

bool Interpreter::fail_undefined(const Name& name) { return fail("Undefined variable: " + name.text); }

// ---------------------------------------------------------------------------
// Operands and the general operator path

bool Eval::test_by_value(Interpreter& in, const ExprNode& n, bool& truth) {
    Value v;
    if (!n.eval(in, v)) return false;
    truth = v.is_truthy();
    return true;
}

bool Eval::constant(Interpreter&, const ExprNode& n, Value& out) {
    out = n.as<ConstNode>().value;
    return true;
}

bool Eval::constant_test(Interpreter&, const ExprNode& n, bool& truth) {
    truth = n.as<ConstNode>().value.is_truthy();
    return true;
}

bool Eval::var(Interpreter& in, const ExprNode& n, Value& out) {
    const Value* v = nullptr;
    if (!read_var(in, n.as<VarNode>(), v)) return false;
    out = *v;
    return true;
}

bool Eval::var_test(Interpreter& in, const ExprNode& n, bool& truth) {
    const Value* v = nullptr;
    if (!read_var(in, n.as<VarNode>(), v)) return false;
    truth = v->is_truthy();
    return true;
}

// Reads an operand: a variable in place (`ref` points into its cell), an integer
// literal or any other expression into `tmp`.
bool Eval::operand(Interpreter& in, Operand kind, const ExprNode& node, int64_t literal, Value& tmp,
                   const Value*& ref) {
    if (kind != Operand::Int) return in_place_or_eval(in, node, kind == Operand::Var, tmp, ref);
    tmp = Value::integer(literal);
    ref = &tmp;
    return true;
}

bool Eval::binary_general(Interpreter& in, const BinaryNode& b, Value& out) {
    Value left_tmp, right_tmp;
    const Value* left = nullptr;
    const Value* right = nullptr;
    if (!in_place_or_eval(in, *b.left, b.left_in_place, left_tmp, left)) return false;
    if (!operand(in, b.right_kind, *b.right, b.right_int, right_tmp, right)) return false;
    return apply(in, *left, b.op, *right, out);
}

bool Eval::binary_general_test(Interpreter& in, const BinaryNode& b, bool& truth) {
    Value v;
    if (!binary_general(in, b, v)) return false;
    truth = v.is_truthy();
    return true;
}

// ---------------------------------------------------------------------------
// Binary operators by operand shape. A variable with an integer and an integer
// literal or another integer variable take small_int_op; every other case, and an
// unbound variable, takes the general path, which also reports the errors.

template <BinaryOp Op, bool SmallRight>
bool Eval::var_int(Interpreter& in, const ExprNode& n, Value& out) {
    const BinaryNode& b = n.as<BinaryNode>();
    const Cell& c = in.cell(b.left_sym);
    if (c.depth != 0 && c.value.is_int() && small_int_op<SmallRight>(c.value.as_int(), Op, b.right_int, out))
        return true;
    return binary_general(in, b, out);
}

template <BinaryOp Op, bool SmallRight>
bool Eval::var_int_test(Interpreter& in, const ExprNode& n, bool& truth) {
    const BinaryNode& b = n.as<BinaryNode>();
    const Cell& c = in.cell(b.left_sym);
    if (c.depth != 0 && c.value.is_int() && small_int_truth<Op, SmallRight>(c.value.as_int(), b.right_int, truth))
        return true;
    return binary_general_test(in, b, truth);
}

template <BinaryOp Op>
bool Eval::var_var(Interpreter& in, const ExprNode& n, Value& out) {
    const BinaryNode& b = n.as<BinaryNode>();
    const Cell& l = in.cell(b.left_sym);
    const Cell& r = in.cell(b.right_sym);
    if (l.depth != 0 && r.depth != 0 && quick_op(l.value, Op, r.value, out)) return true;
    return binary_general(in, b, out);
}

template <BinaryOp Op>
bool Eval::var_var_test(Interpreter& in, const ExprNode& n, bool& truth) {
    const BinaryNode& b = n.as<BinaryNode>();
    const Cell& l = in.cell(b.left_sym);
    const Cell& r = in.cell(b.right_sym);
    if (l.depth != 0 && r.depth != 0 && l.value.is_int() && r.value.is_int() &&
        small_int_truth<Op>(l.value.as_int(), r.value.as_int(), truth))
        return true;
    return binary_general_test(in, b, truth);
}

// Any left operand (evaluated first into a value of its own) and any right one.
template <BinaryOp Op>
bool Eval::any_any(Interpreter& in, const ExprNode& n, Value& out) {
    const BinaryNode& b = n.as<BinaryNode>();
    if (b.left_in_place) return binary_general(in, b, out);
    Value left, right_tmp;
    const Value* right = nullptr;
    if (!b.left->eval(in, left) || !operand(in, b.right_kind, *b.right, b.right_int, right_tmp, right)) return false;
    return apply(in, left, Op, *right, out);
}

// Any left operand but a variable, and a variable right one, read in place once the
// left one is known.
template <BinaryOp Op>
bool Eval::any_var(Interpreter& in, const ExprNode& n, Value& out) {
    const BinaryNode& b = n.as<BinaryNode>();
    Value left;
    const Value* right = nullptr;
    if (!b.left->eval(in, left) || !read_var(in, b.right->as<VarNode>(), right)) return false;
    return apply(in, left, Op, *right, out);
}

// Any left operand and a right one that is neither a variable nor an integer literal.
template <BinaryOp Op>
bool Eval::any_other(Interpreter& in, const ExprNode& n, Value& out) {
    const BinaryNode& b = n.as<BinaryNode>();
    Value left, right;
    if (!b.left->eval(in, left) || !b.right->eval(in, right)) return false;
    return apply(in, left, Op, right, out);
}

// Any left operand and a literal right one other than an integer, read in place.
template <BinaryOp Op>
bool Eval::any_const(Interpreter& in, const ExprNode& n, Value& out) {
    const BinaryNode& b = n.as<BinaryNode>();
    const Value& right = b.right->as<ConstNode>().value;
    Value left;
    if (!b.left->eval(in, left)) return false;
    return apply(in, left, Op, right, out);
}

// The truth of the value that `Run` gives, called directly rather than through the node.
template <ExprNode::EvalFn Run>
bool Eval::truth_of(Interpreter& in, const ExprNode& n, bool& truth) {
    Value v;
    if (!Run(in, n, v)) return false;
    truth = v.is_truthy();
    return true;
}

bool Eval::logical(Interpreter& in, const ExprNode& n, Value& out) {
    bool truth;
    if (!logical_test(in, n, truth)) return false;
    out = Value::boolean(truth);
    return true;
}

// "&&" and "||" once the left operand's truth is known: the right operand runs only
// when the left does not decide.
[[gnu::always_inline]] static inline bool short_circuit(Interpreter& in, BinaryOp op, bool left, const ExprNode& right,
                                                        bool& truth) {
    if (op == BinaryOp::And ? !left : left) {
        truth = left;
        return true;
    }
    return right.test(in, truth);
}

// "&&" and "||" give a bool.
bool Eval::logical_test(Interpreter& in, const ExprNode& n, bool& truth) {
    const LogicalNode& l = n.as<LogicalNode>();
    bool left;
    if (!l.left->test(in, left)) return false;
    return short_circuit(in, l.op, left, *l.right, truth);
}

// `acc` holds the value of the chain so far; replaces it with `acc link.op link.right`.
bool Eval::apply_link(Interpreter& in, const ChainNode::Link& link, Value& acc) {
    if (link.op == BinaryOp::And || link.op == BinaryOp::Or) {
        bool truth;
        if (!short_circuit(in, link.op, acc.is_truthy(), *link.right, truth)) return false;
        acc = Value::boolean(truth);
        return true;
    }
    Value right_tmp, result;
    const Value* right = nullptr;
    if (!in_place_or_eval(in, *link.right, link.right_is_var, right_tmp, right)) return false;
    if (!apply(in, acc, link.op, *right, result)) return false;
    acc = std::move(result);
    return true;
}

bool Eval::chain(Interpreter& in, const ExprNode& n, Value& out) {
    const ChainNode& c = n.as<ChainNode>();
    // The result grows in a value of our own: `out` may be a slot (the pending return
    // value) that calls inside the right operands overwrite.
    Value acc;
    if (!c.first->eval(in, acc)) return false;
    for (const ChainNode::Link& link : c.links)
        if (!apply_link(in, link, acc)) return false;
    out = std::move(acc);
    return true;
}

bool Eval::unary(Interpreter& in, const ExprNode& n, Value& out) {
    const UnaryNode& u = n.as<UnaryNode>();
    Value operand;
    if (!u.operand->eval(in, operand)) return false;
    return unary_op(u.op, operand, out, in.error_);
}

bool Eval::not_test(Interpreter& in, const ExprNode& n, bool& truth) {
    bool operand;
    if (!n.as<UnaryNode>().operand->test(in, operand)) return false;
    truth = !operand;
    return true;
}

bool Eval::ternary(Interpreter& in, const ExprNode& n, Value& out) {
    const TernaryNode& t = n.as<TernaryNode>();
    bool cond;
    if (!t.cond->test(in, cond)) return false;
    return (cond ? t.then_expr : t.else_expr)->eval(in, out);
}

bool Eval::list(Interpreter& in, const ExprNode& n, Value& out) {
    const ListNode& l = n.as<ListNode>();
    std::vector<Value> items;
    items.reserve(l.items.size());
    for (const ExprNode* item : l.items) {
        Value v;
        if (!item->eval(in, v)) return false;
        items.push_back(std::move(v));
    }
    out = Value::list(std::move(items));
    return true;
}

bool Eval::dict(Interpreter& in, const ExprNode& n, Value& out) {
    const DictNode& d = n.as<DictNode>();
    Dict map;
    map.reserve(d.entries.size());
    for (const auto& [key_node, value_node] : d.entries) {
        Value key, value;
        if (!key_node->eval(in, key)) return false;
        RcString text = key_text(key);
        key = Value();
        if (!value_node->eval(in, value)) return false;
        map.set(text, std::move(value));
    }
    out = Value::dict(std::move(map));
    return true;
}

// ---------------------------------------------------------------------------
// Assignment

void Eval::store(Interpreter& in, Symbol sym, Value v) {
    Cell& c = in.cell(sym);
    if (c.depth != 0) c.value = std::move(v);
    else in.define_var(sym, std::move(v));
}

bool Eval::assign(Interpreter& in, const ExprNode& n, Value& out) {
    const AssignNode& a = n.as<AssignNode>();
    if (!a.value->eval(in, out)) return false;
    store(in, a.name->sym, out);
    return true;
}

// `x = x op k` with integers in place; anything else as `append_assign` or `assign`.
template <BinaryOp Op>
bool Eval::step_assign(Interpreter& in, const ExprNode& n, Value& out) {
    const StepAssignNode& s = n.as<StepAssignNode>();
    int64_t r;
    if (step_ints<Op>(in, s, r)) {
        out = Value::integer(r);
        return true;
    }
    if constexpr (Op == BinaryOp::Add) return append_assign(in, n, out);
    return assign(in, n, out);
}

// «s = s + a + b ...» where s holds a string: the parts are evaluated in order and
// their display texts gathered (the variable is left untouched meanwhile, since the
// parts may read it). When only the variable holds the text, the gathered text is
// appended to it in place; when other values hold it too, the new text shares its
// buffer where it can (see StrObj::extend_shared). A copy gets room to spare, so a
// loop that builds a string this way takes linear time.
bool Eval::append_assign(Interpreter& in, const ExprNode& n, Value& out) {
    const AppendAssignNode& a = n.as<AppendAssignNode>();
    Symbol sym = a.name->sym;
    const Cell& c = in.cell(sym);
    if (c.depth == 0 || !c.value.is_string()) return assign(in, n, out);
    Value left = c.value;
    std::string tail;
    for (const ExprNode* part : a.parts) {
        Value v;
        if (!part->eval(in, v)) return false;
        v.append_display(tail);
    }
    StrObj* text = left.string_obj();
    Cell& now = in.cell(sym);  // the cells may have moved meanwhile
    bool sole_holder = now.depth != 0 && now.value.is_string() && now.value.string_obj() == text &&
                       text->refcount == 2;  // the variable and `left`
    if (sole_holder) {
        left = Value();
        if (text->try_append(tail)) {
            out = now.value;
            return true;
        }
    }
    StrObj* joined = StrObj::extend_shared(text, tail);
    if (!joined) {
        joined = StrObj::make(text->view(), std::max<size_t>(text->size() + tail.size(), 16));
        joined->try_append(tail);
    }
    out = Value::string(joined);
    store(in, sym, out);
    return true;
}

// ---------------------------------------------------------------------------
// Indexing

bool Eval::index_value(Interpreter& in, const Value& object, const Value& index, Value& out) {
    switch (object.kind()) {
        case ValueKind::String: {
            if (!index.is_int()) return in.fail("String indeksi tamsayı olmalı");
            const StrObj& s = *object.string_obj();
            size_t at;
            if (!element_position(index.as_int(), s.char_count(), at))
                return in.fail("String indeksi sınır dışı: " + int_text(index.as_int()));
            out = Value::character(s.char_at(at));
            return true;
        }
        case ValueKind::List: {
            if (!index.is_int()) return in.fail("Liste indeksi tamsayı olmalı");
            const std::vector<Value>& items = object.list_items();
            size_t at;
            if (!element_position(index.as_int(), items.size(), at))
                return in.fail("Liste indeksi sınır dışı: " + int_text(index.as_int()));
            out = items[at];
            return true;
        }
        case ValueKind::Dict: {
            const Value* v = index.is_string() ? object.dict_map().find(index.as_string())
                                               : object.dict_map().find(index.to_display_string());
            out = v ? *v : Value();
            return true;
        }
        default: return in.fail("Bu değer indekslenemez");
    }
}

bool Eval::index(Interpreter& in, const ExprNode& n, Value& out) {
    const IndexNode& ix = n.as<IndexNode>();
    Value object_tmp, index_tmp;
    const Value* object = nullptr;
    if (!in_place_or_eval(in, *ix.object, ix.object_in_place, object_tmp, object)) return false;
    if (!ix.index->eval(in, index_tmp)) return false;
    return index_value(in, *object, index_tmp, out);
}

bool Eval::index_assign(Interpreter& in, const ExprNode& n, Value& out) {
    const IndexAssignNode& ia = n.as<IndexAssignNode>();
    Value object_tmp, index;
    const Value* target = nullptr;
    if (!in_place_or_eval(in, *ia.object, ia.object_in_place, object_tmp, target)) return false;
    if (!ia.index->eval(in, index) || !ia.value->eval(in, out)) return false;
    const Value& object = *target;
    if (object.is_list()) {
        if (!index.is_int()) return in.fail("Liste indeksi tamsayı olmalı");
        std::vector<Value>& items = object.list_items();
        size_t at;
        if (!element_position(index.as_int(), items.size(), at))
            return in.fail("Liste indeksi sınır dışı: " + int_text(index.as_int()));
        items[at] = out;
        return true;
    }
    if (object.is_dict()) {
        object.dict_map().set(key_text(index), out);
        return true;
    }
    return in.fail("Bu değer indekslenerek atanamaz");
}

// ---------------------------------------------------------------------------
// Fields

// The field of an object through the site's cache of its slot; null for a missing
// field and for anything but an object.
void Eval::read_field(const Value& object, const Name& field, FieldCache& cache, Value& out) {
    if (!object.is_object()) {
        out = Value();
        return;
    }
    ObjectObj& o = *object.object_obj();
    if (Value* v = o.fast_slot(cache.shape.get(), cache.slot)) {
        out = *v;
        return;
    }
    remember_slot(o, field, cache);
    Value* v = o.find(field);
    out = v ? *v : Value();
}

void Eval::remember_slot(const ObjectObj& o, const Name& field, FieldCache& cache) {
    int32_t slot = o.shape->find(field.sym);
    if (slot >= 0 && static_cast<uint32_t>(slot) < o.capacity) {
        cache.shape = o.shape;
        cache.slot = static_cast<uint32_t>(slot);
    }
}

bool Eval::field(Interpreter& in, const ExprNode& n, Value& out) {
    const FieldNode& f = n.as<FieldNode>();
    Value tmp;
    if (!f.object->eval(in, tmp)) return false;
    read_field(tmp, *f.field, f.cache, out);
    return true;
}

// A variable's field, read without copying the variable.
bool Eval::var_field(Interpreter& in, const ExprNode& n, Value& out) {
    const FieldNode& f = n.as<FieldNode>();
    const Value* object = nullptr;
    if (!read_var(in, f.object->as<VarNode>(), object)) return false;
    read_field(*object, *f.field, f.cache, out);
    return true;
}

bool Eval::math_field(Interpreter& in, const ExprNode& n, Value& out) {
    const MathFieldNode& f = n.as<MathFieldNode>();
    if (!in.lookup_var(f.math)) {
        out = Value::floating(f.constant);
        return true;
    }
    return var_field(in, n, out);
}

bool Eval::field_assign(Interpreter& in, const ExprNode& n, Value& out) {
    const FieldAssignNode& f = n.as<FieldAssignNode>();
    Value object_tmp;
    const Value* object = nullptr;
    if (!in_place_or_eval(in, *f.object, f.object_in_place, object_tmp, object)) return false;
    if (!f.value->eval(in, out)) return false;
    if (!object->is_object()) return in.fail("Üye ataması yalnızca nesnelerde yapılabilir");
    ObjectObj& o = *object->object_obj();
    if (Value* v = o.fast_slot(f.cache.shape.get(), f.cache.slot)) {
        *v = out;
        return true;
    }
    o.set(*f.field, out);
    remember_slot(o, *f.field, f.cache);
    return true;
}

// ---------------------------------------------------------------------------
// Choice of the run functions

namespace {

template <template <BinaryOp> class Pick>
auto by_op(BinaryOp op) {
    switch (op) {
        case BinaryOp::Add: return Pick<BinaryOp::Add>::fns();
        case BinaryOp::Sub: return Pick<BinaryOp::Sub>::fns();
        case BinaryOp::Mul: return Pick<BinaryOp::Mul>::fns();
        case BinaryOp::Div: return Pick<BinaryOp::Div>::fns();
        case BinaryOp::Mod: return Pick<BinaryOp::Mod>::fns();
        case BinaryOp::Eq: return Pick<BinaryOp::Eq>::fns();
        case BinaryOp::Ne: return Pick<BinaryOp::Ne>::fns();
        case BinaryOp::Lt: return Pick<BinaryOp::Lt>::fns();
        case BinaryOp::Le: return Pick<BinaryOp::Le>::fns();
        case BinaryOp::Gt: return Pick<BinaryOp::Gt>::fns();
        case BinaryOp::Ge: return Pick<BinaryOp::Ge>::fns();
        default: return Pick<BinaryOp::In>::fns();
    }
}

using FnPair = std::pair<ExprNode::EvalFn, ExprNode::TestFn>;

// An integer literal right operand, of any size and below 2^53 in magnitude.
template <BinaryOp Op>
struct VarInt {
    static FnPair fns() { return {&Eval::var_int<Op, false>, &Eval::var_int_test<Op, false>}; }
};
template <BinaryOp Op>
struct VarSmallInt {
    static FnPair fns() { return {&Eval::var_int<Op, true>, &Eval::var_int_test<Op, true>}; }
};
template <BinaryOp Op>
struct VarVar {
    static FnPair fns() { return {&Eval::var_var<Op>, &Eval::var_var_test<Op>}; }
};
// A run function with the truth of its value as the test.
template <ExprNode::EvalFn Run>
struct ByValue {
    static FnPair fns() { return {Run, &Eval::truth_of<Run>}; }
};
template <BinaryOp Op> using AnyAny = ByValue<&Eval::any_any<Op>>;
template <BinaryOp Op> using AnyVar = ByValue<&Eval::any_var<Op>>;
template <BinaryOp Op> using AnyOther = ByValue<&Eval::any_other<Op>>;
template <BinaryOp Op> using AnyConst = ByValue<&Eval::any_const<Op>>;
template <BinaryOp Op>
struct Step {
    static ExprNode::EvalFn fns() { return &Eval::step_assign<Op>; }
};

void set(ExprNode& n, FnPair fns) {
    n.eval_fn = fns.first;
    n.test_fn = fns.second;
}

void set(ExprNode& n, ExprNode::EvalFn eval) { Eval::set(n, eval); }

}  // namespace

void select_run(ConstNode& n) { set(n, {&Eval::constant, &Eval::constant_test}); }
void select_run(VarNode& n) { set(n, {&Eval::var, &Eval::var_test}); }
void select_run(ListNode& n) { set(n, &Eval::list); }
void select_run(DictNode& n) { set(n, &Eval::dict); }

void select_run(BinaryNode& n) {
    if (n.op == BinaryOp::In) {
        set(n, [](Interpreter& in, const ExprNode& e, Value& out) {
            return Eval::binary_general(in, e.as<BinaryNode>(), out);
        });
        return;
    }
    if (n.left_kind == Operand::Var && n.right_kind == Operand::Int)
        set(n, below_exact_limit(n.right_int) ? by_op<VarSmallInt>(n.op) : by_op<VarInt>(n.op));
    else if (n.left_kind == Operand::Var && n.right_kind == Operand::Var) set(n, by_op<VarVar>(n.op));
    else if (!n.left_in_place && n.right_kind == Operand::Other && dynamic_cast<const ConstNode*>(n.right))
        set(n, by_op<AnyConst>(n.op));
    else if (!n.left_in_place && n.right_kind == Operand::Other) set(n, by_op<AnyOther>(n.op));
    else if (n.left_kind == Operand::Other && n.right_kind == Operand::Var) set(n, by_op<AnyVar>(n.op));
    else set(n, by_op<AnyAny>(n.op));
}

void select_run(LogicalNode& n) { set(n, {&Eval::logical, &Eval::logical_test}); }
void select_run(ChainNode& n) { set(n, &Eval::chain); }

void select_run(UnaryNode& n) {
    if (n.op == UnaryOp::Not) set(n, {&Eval::unary, &Eval::not_test});
    else set(n, &Eval::unary);
}

void select_run(TernaryNode& n) { set(n, &Eval::ternary); }
void select_run(AssignNode& n) { set(n, &Eval::assign); }
void select_run(StepAssignNode& n) {
    set(n, by_op<Step>(n.op));
}
void select_run(AppendAssignNode& n) { set(n, &Eval::append_assign); }
void select_run(IndexNode& n) { set(n, &Eval::index); }
void select_run(IndexAssignNode& n) { set(n, &Eval::index_assign); }

void select_run(FieldNode& n) {
    set(n, n.object_is_var ? &Eval::var_field : &Eval::field);
}
void select_run(MathFieldNode& n) { set(n, &Eval::math_field); }
void select_run(FieldAssignNode& n) { set(n, &Eval::field_assign); }

}  // namespace kestrin
