// The run functions of the expression nodes (code.h), shared by evaluator.cpp and
// calls.cpp. Not part of the interpreter's interface.
#pragma once

#include "interpreter/interpreter.h"

namespace kestrin {

struct Eval {
    using Cell = Interpreter::Cell;

    // A variable's value in place, or the undefined-variable error.
    [[gnu::always_inline]] static bool read_var(Interpreter& in, const VarNode& var, const Value*& ref) {
        const Cell& c = in.cell(var.sym);
        if (c.depth == 0) return in.fail_undefined(*var.name);
        ref = &c.value;
        return true;
    }
    static bool operand(Interpreter& in, Operand kind, const ExprNode& node, int64_t literal, Value& tmp,
                        const Value*& ref);
    // A variable read in place (`ref` points into its cell) when `in_place`, else any
    // expression evaluated into `tmp`.
    [[gnu::always_inline]] static bool in_place_or_eval(Interpreter& in, const ExprNode& node, bool in_place,
                                                        Value& tmp, const Value*& ref) {
        if (in_place) return read_var(in, node.as<VarNode>(), ref);
        if (!node.eval(in, tmp)) return false;
        ref = &tmp;
        return true;
    }
    // The general operator path: the quick cases, else binary_op.
    [[gnu::always_inline]] static bool apply(Interpreter& in, const Value& left, BinaryOp op, const Value& right,
                                             Value& out) {
        return quick_op(left, op, right, out) || binary_op(left, op, right, out, in.error_);
    }
    static bool test_by_value(Interpreter& in, const ExprNode& n, bool& truth);
    // A node's run functions: `eval`, and the truthiness of its value as the test.
    static void set(ExprNode& n, ExprNode::EvalFn eval) {
        n.eval_fn = eval;
        n.test_fn = &test_by_value;
    }

    static bool constant(Interpreter& in, const ExprNode& n, Value& out);
    static bool constant_test(Interpreter& in, const ExprNode& n, bool& truth);
    static bool var(Interpreter& in, const ExprNode& n, Value& out);
    static bool var_test(Interpreter& in, const ExprNode& n, bool& truth);
    static bool list(Interpreter& in, const ExprNode& n, Value& out);
    static bool dict(Interpreter& in, const ExprNode& n, Value& out);

    static bool binary_general(Interpreter& in, const BinaryNode& b, Value& out);
    static bool binary_general_test(Interpreter& in, const BinaryNode& b, bool& truth);
    // SmallRight: the literal is below 2^53 in magnitude (see compare_ints).
    template <BinaryOp Op, bool SmallRight> static bool var_int(Interpreter& in, const ExprNode& n, Value& out);
    template <BinaryOp Op, bool SmallRight>
    static bool var_int_test(Interpreter& in, const ExprNode& n, bool& truth);
    template <BinaryOp Op> static bool var_var(Interpreter& in, const ExprNode& n, Value& out);
    template <BinaryOp Op> static bool var_var_test(Interpreter& in, const ExprNode& n, bool& truth);
    template <BinaryOp Op> static bool any_any(Interpreter& in, const ExprNode& n, Value& out);
    template <BinaryOp Op> static bool any_var(Interpreter& in, const ExprNode& n, Value& out);
    template <BinaryOp Op> static bool any_other(Interpreter& in, const ExprNode& n, Value& out);
    template <BinaryOp Op> static bool any_const(Interpreter& in, const ExprNode& n, Value& out);
    template <ExprNode::EvalFn Run> static bool truth_of(Interpreter& in, const ExprNode& n, bool& truth);
    // Evaluates an argument, reading a variable without a call through the node.
    [[gnu::always_inline]] static bool arg(Interpreter& in, const ExprNode& a, Value& out) {
        if (a.eval_fn != &var) return a.eval(in, out);
        const Value* v = nullptr;
        if (!read_var(in, a.as<VarNode>(), v)) return false;
        out = *v;
        return true;
    }
    static bool logical(Interpreter& in, const ExprNode& n, Value& out);
    static bool logical_test(Interpreter& in, const ExprNode& n, bool& truth);
    static bool apply_link(Interpreter& in, const ChainNode::Link& link, Value& acc);
    static bool chain(Interpreter& in, const ExprNode& n, Value& out);
    static bool unary(Interpreter& in, const ExprNode& n, Value& out);
    static bool not_test(Interpreter& in, const ExprNode& n, bool& truth);
    static bool ternary(Interpreter& in, const ExprNode& n, Value& out);

    // Assignment to the innermost binding of `sym`, else a new one in the innermost scope.
    static void store(Interpreter& in, Symbol sym, Value v);
    static bool assign(Interpreter& in, const ExprNode& n, Value& out);
    template <BinaryOp Op> static bool step_assign(Interpreter& in, const ExprNode& n, Value& out);
    // The update of `step_assign` when the variable (and a variable operand) hold
    // integers and the result is exact: done in the cell, the result in `r`.
    template <BinaryOp Op>
    [[gnu::always_inline]] static bool step_ints(Interpreter& in, const StepAssignNode& s, int64_t& r) {
        Cell& c = in.cell(s.name->sym);
        if (c.depth == 0 || !c.value.is_int()) return false;
        int64_t y = s.right_int;
        if (s.right_kind == Operand::Var) {
            const Cell& right = in.cell(s.right_sym);
            if (right.depth == 0 || !right.value.is_int()) return false;
            y = right.value.as_int();
        }
        if (!small_int_arith(c.value.as_int(), Op, y, r)) return false;
        c.value = Value::integer(r);
        return true;
    }
    static bool append_assign(Interpreter& in, const ExprNode& n, Value& out);

    static bool index_value(Interpreter& in, const Value& object, const Value& index, Value& out);
    static bool index(Interpreter& in, const ExprNode& n, Value& out);
    static bool index_assign(Interpreter& in, const ExprNode& n, Value& out);

    static void read_field(const Value& object, const Name& field, FieldCache& cache, Value& out);
    static void remember_slot(const ObjectObj& o, const Name& field, FieldCache& cache);
    static bool field(Interpreter& in, const ExprNode& n, Value& out);
    static bool var_field(Interpreter& in, const ExprNode& n, Value& out);
    static bool math_field(Interpreter& in, const ExprNode& n, Value& out);
    static bool field_assign(Interpreter& in, const ExprNode& n, Value& out);

    // calls.cpp
    static bool eval_args(Interpreter& in, const std::vector<const ExprNode*>& args);
    // A call by name with its arguments evaluated; N is their number when the call
    // site fixes it (see by_arity).
    template <size_t N>
    [[gnu::always_inline]] static bool call_with(Interpreter& in, const CallNode& c, std::span<Value, N> args,
                                                 Value& out);
    // The part of `call_with` after the builtins: a class, else a function variable.
    template <size_t N>
    [[gnu::always_inline]] static bool call_named(Interpreter& in, const CallNode& c, std::span<Value, N> args,
                                                  Value& out);
    static bool call(Interpreter& in, const ExprNode& n, Value& out);
    // A call of N arguments; without BuiltinFirst, by a name that no builtin (nor serve) has.
    template <size_t N, bool BuiltinFirst> static bool call_fixed(Interpreter& in, const ExprNode& n, Value& out);
    // Runs a compiled user function with its own scope.
    template <size_t N>
    [[gnu::always_inline]] static bool call_code(Interpreter& in, const FunctionCode& code, std::span<Value, N> args,
                                                 Value& out);
    // Runs a function or method body: its result goes to `out` (null without return;
    // `out` is not read, and may be the pending-return slot).
    [[gnu::always_inline]] static bool run_body(Interpreter& in, const Block& body, Value& out);
    // A body-level `return`: its value, or null for a bare one, goes to `out`.
    [[gnu::always_inline]] static bool return_from_body(Interpreter& in, const StmtNode& s, Value& out) {
        if (!s.return_value) {
            out = Value();
            return true;
        }
        return arg(in, *s.return_value, out);
    }
    // `args_of` gives the evaluated arguments: a span, asked for again after each
    // evaluation that may move the argument stack they lie on.
    template <class ArgsOf>
    [[gnu::always_inline]] static bool method_with(Interpreter& in, const MethodCallNode& m, ArgsOf args_of,
                                                   Value& out);
    // The method of an object through the general path. Out of line with no more
    // arguments than registers take, so the call sites need no stack arguments.
    [[gnu::noinline]] static bool object_method(Interpreter& in, const MethodCallNode& m, const Value& receiver,
                                                std::span<Value> args, Value& out);
    // Binds a body's parameters to the arguments, in a scope just pushed.
    template <size_t N>
    [[gnu::always_inline]] static void bind_args(Interpreter& in, const FunctionCode& code, std::span<Value, N> args);
    // Runs a method body on `receiver`; a model's record must outlive the call.
    template <size_t N>
    [[gnu::always_inline]] static bool run_method(Interpreter& in, const ClassDef& cls, const FunctionCode& code,
                                                  const Value& receiver, std::span<Value, N> args, Value& out);
    static bool model_body(Interpreter& in, const ClassDef& cls, const FunctionCode& code, ObjectObj& self,
                           std::span<Value> args, Value& out);
    static bool method_call(Interpreter& in, const ExprNode& n, Value& out);
    template <size_t N> static bool method_fixed(Interpreter& in, const ExprNode& n, Value& out);
    static bool new_object(Interpreter& in, const ExprNode& n, Value& out);
    template <size_t N> static bool new_fixed(Interpreter& in, const ExprNode& n, Value& out);
    static bool template_call(Interpreter& in, const ExprNode& n, Value& out);
};

}  // namespace kestrin
