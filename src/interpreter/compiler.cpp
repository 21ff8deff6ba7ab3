// Translation of the syntax tree into run nodes (code.h). The translation records
// each node's shape; select_run picks the function that runs it.
#include <algorithm>

#include "builtins/builtins.h"
#include "interpreter/interpreter.h"

namespace kestrin {
namespace {

// True only for a plain identifier carrying exactly this symbol; any other expression, even one
// that evaluates to the same variable, gives false.
bool is_ident(const Expr& e, Symbol sym) { return e.kind == ExprKind::Ident && e.as<Ident>().name.sym == sym; }

// The operators of a left-leaning chain, from the top down to the first whose left
// operand is not a binary operator; gathered in a loop, so a chain of any length is
// walked in the same native stack.
std::vector<const Binary*> left_spine(const Binary& top) {
    // For example, ((a + b) * c) - d gives [-, *, +]. The last entry is the innermost +, whose
    // left operand a is not a binary operator.
    std::vector<const Binary*> spine{&top};
    while (spine.back()->left->kind == ExprKind::Binary) spine.push_back(&spine.back()->left->as<Binary>());
    return spine;
}

// Whether evaluating `e` can change no variable, so an operand read before it may be
// read in place instead of copied.
bool changes_nothing(const Expr& e, int depth = 0) {
    // Deeper trees are taken as changing something, which keeps the check linear in
    // the size of the code.
    constexpr int kMaxDepth = 4;
    // Past this depth the answer is a conservative false, so the only cost is a copy instead of an
    // in-place read.
    if (depth > kMaxDepth) return false;
    switch (e.kind) {
        case ExprKind::IntLit:
        case ExprKind::FloatLit:
        case ExprKind::StrLit:
        case ExprKind::BoolLit:
        case ExprKind::NullLit:
        case ExprKind::Ident: return true;
        // Operators, field reads and indexing run no script code.
        case ExprKind::Binary: {
            const Binary& b = e.as<Binary>();
            return changes_nothing(*b.left, depth + 1) && changes_nothing(*b.right, depth + 1);
        }
        case ExprKind::Unary: return changes_nothing(*e.as<Unary>().operand, depth + 1);
        case ExprKind::Field: return changes_nothing(*e.as<Field>().object, depth + 1);
        case ExprKind::Index: {
            const Index& ix = e.as<Index>();
            return changes_nothing(*ix.object, depth + 1) && changes_nothing(*ix.index, depth + 1);
        }
        // Calls, method calls, assignments, new, template calls, ternaries and list or dict
        // literals all count as possibly changing a variable.
        default: return false;
    }
}

// This relies on the arithmetic operators coming first in BinaryOp, with Mod the last of them.
bool is_arithmetic(BinaryOp op) { return op <= BinaryOp::Mod; }

Operand operand_kind(const Expr& e) {
    if (e.kind == ExprKind::IntLit) return Operand::Int;
    if (e.kind == ExprKind::Ident) return Operand::Var;
    return Operand::Other;
}

// Adds every node it makes to one CodeUnit, which owns them. Children are compiled and all shape
// fields filled before done selects the run functions, because select_run reads those fields.
class Compiler {
public:
    explicit Compiler(CodeUnit& unit) : unit_(unit) {}

    const ExprNode* expr(const Expr& e);
    const StmtNode* stmt(const StmtPtr& s);
    Block block(const StmtList& list) {
        Block b;
        b.reserve(list.size());
        for (const StmtPtr& s : list) b.push_back(stmt(s));
        return b;
    }

private:
    template <class T>
    T& node() { return unit_.add_expr<T>(); }
    // Must be called last for each node: the run function is chosen from the fields as they stand
    // at this point.
    template <class T>
    const ExprNode* done(T& n) {
        select_run(n);
        return &n;
    }
    template <class T>
    const StmtNode* done_stmt(T& n) {
        select_run(n);
        return &n;
    }
    std::vector<const ExprNode*> exprs(const std::vector<ExprPtr>& list) {
        std::vector<const ExprNode*> out;
        out.reserve(list.size());
        for (const ExprPtr& e : list) out.push_back(expr(*e));
        return out;
    }

    const ExprNode* constant(Value v) {
        auto& n = node<ConstNode>();
        n.value = std::move(v);
        return done(n);
    }
    const ExprNode* binary(const Binary& b);
    const ExprNode* pair(const Binary& b);
    const ExprNode* chain(const Binary& top);
    const ExprNode* assign(const Assign& a);
    const ExprNode* field(const Field& f);
    const ExprNode* call(const Call& c);
    const StmtNode* if_stmt(const If& first);

    CodeUnit& unit_;
};

const ExprNode* Compiler::expr(const Expr& e) {
    switch (e.kind) {
        // Literals become constant nodes holding a ready-made Value, so evaluating them builds
        // nothing.
        case ExprKind::IntLit: return constant(Value::integer(e.as<IntLit>().value));
        case ExprKind::FloatLit: return constant(Value::floating(e.as<FloatLit>().value));
        case ExprKind::StrLit: return constant(Value::string(e.as<StrLit>().value));
        case ExprKind::BoolLit: return constant(Value::boolean(e.as<BoolLit>().value));
        case ExprKind::NullLit: return constant(Value());
        case ExprKind::ListLit: {
            auto& n = node<ListNode>();
            n.items = exprs(e.as<ListLit>().elements);
            return done(n);
        }
        case ExprKind::DictLit: {
            auto& n = node<DictNode>();
            // The key of each entry is compiled before its value, keeping left-to-right order in
            // the unit.
            for (const auto& [k, v] : e.as<DictLit>().entries) {
                const ExprNode* key = expr(*k);
                n.entries.emplace_back(key, expr(*v));
            }
            return done(n);
        }
        case ExprKind::Ident: {
            auto& n = node<VarNode>();
            n.name = &e.as<Ident>().name;
            n.sym = n.name->sym;
            return done(n);
        }
        case ExprKind::Binary: return binary(e.as<Binary>());
        case ExprKind::Unary: {
            const Unary& u = e.as<Unary>();
            auto& n = node<UnaryNode>();
            n.op = u.op;
            n.operand = expr(*u.operand);
            return done(n);
        }
        case ExprKind::Assign: return assign(e.as<Assign>());
        case ExprKind::IndexAssign: {
            const IndexAssign& ia = e.as<IndexAssign>();
            auto& n = node<IndexAssignNode>();
            n.object = expr(*ia.object);
            // The in-place flag is decided on the syntax tree. Both the index and the assigned
            // value must be unable to change variables, since either could rebind the object
            // variable first.
            n.object_in_place = ia.object->kind == ExprKind::Ident && changes_nothing(*ia.index) &&
                                changes_nothing(*ia.value);
            n.index = expr(*ia.index);
            n.value = expr(*ia.value);
            return done(n);
        }
        case ExprKind::FieldAssign: {
            const FieldAssign& fa = e.as<FieldAssign>();
            auto& n = node<FieldAssignNode>();
            n.object = expr(*fa.object);
            n.object_in_place = fa.object->kind == ExprKind::Ident && changes_nothing(*fa.value);
            n.field = &fa.field;
            n.value = expr(*fa.value);
            return done(n);
        }
        case ExprKind::Call: return call(e.as<Call>());
        case ExprKind::MethodCall: {
            const MethodCall& mc = e.as<MethodCall>();
            auto& n = node<MethodCallNode>();
            n.object = expr(*mc.object);
            // The receiver's name is kept only when it is a bare identifier; any other receiver
            // leaves `module` null.
            if (mc.object->kind == ExprKind::Ident) n.module = &mc.object->as<Ident>().name;
            n.method = &mc.method;
            n.args = exprs(mc.args);
            return done(n);
        }
        case ExprKind::Field: return field(e.as<Field>());
        case ExprKind::Index: {
            const Index& ix = e.as<Index>();
            auto& n = node<IndexNode>();
            n.object = expr(*ix.object);
            n.index = expr(*ix.index);
            n.object_in_place = ix.object->kind == ExprKind::Ident && changes_nothing(*ix.index);
            return done(n);
        }
        case ExprKind::New: {
            const New& nw = e.as<New>();
            auto& n = node<NewNode>();
            n.class_name = &nw.class_name;
            n.args = exprs(nw.args);
            return done(n);
        }
        case ExprKind::Ternary: {
            const Ternary& t = e.as<Ternary>();
            auto& n = node<TernaryNode>();
            n.cond = expr(*t.cond);
            n.then_expr = expr(*t.then_expr);
            n.else_expr = expr(*t.else_expr);
            return done(n);
        }
        case ExprKind::TemplateCall: {
            const TemplateCall& tc = e.as<TemplateCall>();
            auto& n = node<TemplateCallNode>();
            n.name = &tc.name;
            n.args = exprs(tc.args);
            n.spread = tc.spread;
            return done(n);
        }
    }
    // A kind not handled by the switch compiles to a null constant.
    return constant(Value());
}

const ExprNode* Compiler::binary(const Binary& b) {
    if (b.left->kind == ExprKind::Binary) return chain(b);
    return pair(b);
}

// A binary operator whose left operand is not a binary operator.
const ExprNode* Compiler::pair(const Binary& b) {
    // && and || get their own node with no operand kinds or in-place reads, and they are never
    // folded into a chain's first pair.
    if (b.op == BinaryOp::And || b.op == BinaryOp::Or) {
        auto& n = node<LogicalNode>();
        n.op = b.op;
        n.left = expr(*b.left);
        n.right = expr(*b.right);
        return done(n);
    }
    auto& n = node<BinaryNode>();
    n.op = b.op;
    // The left operand is only ever Var or Other; an integer literal on the left takes the Other
    // path.
    n.left_kind = b.left->kind == ExprKind::Ident ? Operand::Var : Operand::Other;
    n.right_kind = operand_kind(*b.right);
    // For example, `x + y * 2` reads x in place, while `x + f()` copies x first, since the call
    // could reassign it.
    n.left_in_place = n.left_kind == Operand::Var && changes_nothing(*b.right);
    if (n.left_kind == Operand::Var) n.left_sym = b.left->as<Ident>().name.sym;
    if (n.right_kind == Operand::Var) n.right_sym = b.right->as<Ident>().name.sym;
    if (n.right_kind == Operand::Int) n.right_int = b.right->as<IntLit>().value;
    n.left = expr(*b.left);
    n.right = expr(*b.right);
    return done(n);
}

// The bottom operator of the chain is its first pair; the others are links, bottom up.
const ExprNode* Compiler::chain(const Binary& top) {
    std::vector<const Binary*> spine = left_spine(top);
    auto& n = node<ChainNode>();
    // The innermost operator pair is built by pair, so it gets the operand-kind handling. Example:
    // ((a + b) * c) - d gives first = a + b and links [(*, c), (-, d)].
    n.first = pair(*spine.back());
    n.links.reserve(spine.size() - 1);
    for (size_t i = spine.size() - 1; i > 0; --i) {
        const Binary& link = *spine[i - 1];
        // The links are walked from spine index size-2 down to 0, which is bottom up, so they run
        // in evaluation order.
        n.links.push_back({link.op, link.right->kind == ExprKind::Ident, expr(*link.right)});
    }
    return done(n);
}

const ExprNode* Compiler::assign(const Assign& a) {
    Symbol target = a.name.sym;
    const Expr& value = *a.value;
    if (value.kind == ExprKind::Binary) {
        const Binary& b = value.as<Binary>();
        // x = x op k, x = x op y
        if (is_ident(*b.left, target) && is_arithmetic(b.op) && operand_kind(*b.right) != Operand::Other) {
            auto& n = node<StepAssignNode>();
            n.name = &a.name;
            n.op = b.op;
            n.right_kind = operand_kind(*b.right);
            if (n.right_kind == Operand::Int) n.right_int = b.right->as<IntLit>().value;
            else n.right_sym = b.right->as<Ident>().name.sym;
            // The whole right side is compiled for the general path. Its left operand is an
            // identifier, so this yields a BinaryNode, which the cast below relies on.
            n.value = expr(value);
            // Only "+" gets a part: the right operand is what is appended when the variable holds
            // a string.
            if (b.op == BinaryOp::Add) n.parts.push_back(static_cast<const BinaryNode*>(n.value)->right);
            return done(n);
        }
        // s = s + a + b + ...: every operator a "+", the innermost left operand s
        std::vector<const Binary*> spine = left_spine(b);
        bool all_plus = std::all_of(spine.begin(), spine.end(), [](const Binary* l) { return l->op == BinaryOp::Add; });
        // For example, `s = s + a + b` has spine [outer +, inner +] and the innermost left operand
        // s. A single "+" with an Int or Var right side was already taken as a step above.
        if (all_plus && is_ident(*spine.back()->left, target)) {
            auto& n = node<AppendAssignNode>();
            n.name = &a.name;
            n.value = expr(value);
            // The parts are the chain's right operands, already compiled inside `value`.
            if (spine.size() == 1) {
                // A one-operator spine was compiled by pair into a BinaryNode; longer spines
                // became a ChainNode.
                n.parts.push_back(static_cast<const BinaryNode*>(n.value)->right);
            } else {
                const ChainNode& c = n.value->as<ChainNode>();
                n.parts.push_back(c.first->as<BinaryNode>().right);
                for (const ChainNode::Link& l : c.links) n.parts.push_back(l.right);
            }
            return done(n);
        }
    }
    // Any other assignment keeps only the compiled right side and takes the general path.
    auto& n = node<AssignNode>();
    n.name = &a.name;
    n.value = expr(value);
    return done(n);
}

const ExprNode* Compiler::field(const Field& f) {
    // The match is on the identifier's text, not on what it holds. The object is still compiled as
    // a variable read, so the run function can check that no variable named math exists.
    if (f.object->kind == ExprKind::Ident && f.object->as<Ident>().name.text == "math" &&
        (f.field.text == "pi" || f.field.text == "e")) {
        auto& n = node<MathFieldNode>();
        n.object = expr(*f.object);
        n.object_is_var = true;
        n.field = &f.field;
        n.math = f.object->as<Ident>().name.sym;
        n.constant = f.field.text == "pi" ? 3.141592653589793 : 2.718281828459045;
        return done(n);
    }
    auto& n = node<FieldNode>();
    n.object = expr(*f.object);
    n.object_is_var = f.object->kind == ExprKind::Ident;
    n.field = &f.field;
    return done(n);
}

const ExprNode* Compiler::call(const Call& c) {
    auto& n = node<CallNode>();
    n.name = &c.name;
    n.sym = c.name.sym;
    n.args = exprs(c.args);
    // No builtin, class or function can take the name serve. The builtin table is
    // fixed once built, so the slot of a name never changes.
    n.is_serve = c.name.text == "serve";
    // The builtin slot is looked up once here and fixed in the node; serve is never given one.
    n.builtin = n.is_serve ? -1 : builtin_table().slot_of(c.name.text);
    return done(n);
}

const StmtNode* Compiler::stmt(const StmtPtr& sp) {
    const Stmt& s = *sp;
    switch (s.kind) {
        case StmtKind::Let: {
            const Let& let = s.as<Let>();
            auto& n = unit_.add_stmt<LetNode>();
            n.sym = let.name.sym;
            if (let.value) n.value = expr(*let.value);
            return done_stmt(n);
        }
        case StmtKind::FuncDecl: {
            auto& n = unit_.add_stmt<FuncDeclNode>();
            // The node shares ownership of the declaration with the syntax tree, keeping it alive
            // while the node exists.
            n.decl = std::static_pointer_cast<const FuncDecl>(sp);
            return done_stmt(n);
        }
        case StmtKind::ClassDecl: {
            auto& n = unit_.add_stmt<ClassDeclNode>();
            n.decl = std::static_pointer_cast<const ClassDecl>(sp);
            return done_stmt(n);
        }
        case StmtKind::TemplateDecl: {
            auto& n = unit_.add_stmt<TemplateDeclNode>();
            n.decl = std::static_pointer_cast<const TemplateDecl>(sp);
            return done_stmt(n);
        }
        case StmtKind::If: return if_stmt(s.as<If>());
        case StmtKind::While: {
            const While& w = s.as<While>();
            auto& n = unit_.add_stmt<WhileNode>();
            n.cond = expr(*w.cond);
            n.body = block(w.body);
            return done_stmt(n);
        }
        case StmtKind::For: {
            const For& f = s.as<For>();
            auto& n = unit_.add_stmt<ForNode>();
            if (f.init) n.init = stmt(f.init);
            if (f.cond) n.cond = expr(*f.cond);
            if (f.update) n.update = expr(*f.update);
            n.body = block(f.body);
            return done_stmt(n);
        }
        case StmtKind::ForIn: {
            const ForIn& f = s.as<ForIn>();
            auto& n = unit_.add_stmt<ForInNode>();
            n.var = f.var.sym;
            n.iterable = expr(*f.iterable);
            n.body = block(f.body);
            return done_stmt(n);
        }
        case StmtKind::TryCatch: {
            const TryCatch& t = s.as<TryCatch>();
            auto& n = unit_.add_stmt<TryNode>();
            n.body = block(t.body);
            n.catch_var = t.catch_var.sym;
            n.catch_body = block(t.catch_body);
            return done_stmt(n);
        }
        case StmtKind::Return: {
            const Return& r = s.as<Return>();
            // A return has no node type of its own. It is a plain StmtNode marked Return, and
            // select_return picks its run function instead of select_run.
            auto& n = unit_.add_stmt<StmtNode>();
            n.in_body = StmtNode::InBody::Return;
            if (r.value) n.return_value = expr(*r.value);
            select_return(n);
            return &n;
        }
        case StmtKind::ExprStmt: {
            auto& n = unit_.add_stmt<ExprStmtNode>();
            n.expr = expr(*s.as<ExprStmt>().expr);
            return done_stmt(n);
        }
        case StmtKind::Import: {
            auto& n = unit_.add_stmt<ImportNode>();
            n.path = &s.as<Import>().path;
            return done_stmt(n);
        }
    }
    // A statement kind not handled by the switch becomes an expression statement that evaluates
    // null.
    auto& n = unit_.add_stmt<ExprStmtNode>();
    n.expr = constant(Value());
    return done_stmt(n);
}

// An else body that is a single If (an else-if link) becomes one more arm, in a
// loop, so a chain of any length is translated in the same native stack.
const StmtNode* Compiler::if_stmt(const If& first) {
    // For example, `if a {..} else if b {..} else {..}` gives arms [a, b], has_else true and the
    // last block as else_body.
    auto& n = unit_.add_stmt<IfNode>();
    const If* i = &first;
    for (;;) {
        const ExprNode* cond = expr(*i->cond);
        n.arms.push_back({cond, block(i->then_body)});
        if (!i->else_body) break;
        const StmtList& rest = *i->else_body;
        // An else holding anything other than exactly one If ends the chain and becomes the plain
        // else block.
        if (rest.size() != 1 || rest[0]->kind != StmtKind::If) {
            n.has_else = true;
            n.else_body = block(rest);
            break;
        }
        i = &rest[0]->as<If>();
    }
    // For example, `if c { return v }` with no else becomes ReturnIf with condition c and value v.
    // A bare return leaves the value null.
    if (n.arms.size() == 1 && !n.has_else && n.arms[0].body.size() == 1 &&
        n.arms[0].body[0]->in_body == StmtNode::InBody::Return) {
        n.in_body = StmtNode::InBody::ReturnIf;
        n.return_if = n.arms[0].cond;
        n.return_value = n.arms[0].body[0]->return_value;
    }
    return done_stmt(n);
}

}  // namespace

// Each entry point uses a fresh Compiler bound to the caller's unit, so all the nodes it builds
// are owned by that unit.
const ExprNode* compile_expr(const Expr& e, CodeUnit& unit) { return Compiler(unit).expr(e); }
const StmtNode* compile_stmt(const StmtPtr& s, CodeUnit& unit) { return Compiler(unit).stmt(s); }
Block compile_block(const StmtList& list, CodeUnit& unit) { return Compiler(unit).block(list); }

}  // namespace kestrin
