// The interpreter's compiled form of the syntax tree.
//
// Each function body, method body, field initialiser list and top-level statement is
// translated once, when it first runs, into a tree of nodes. A node carries a direct
// pointer to the function that runs it, chosen for its shape when it is built: an
// integer operand, a variable operand, an update `i = i + 1`, a field read through a
// cached slot, and so on. Every assumption that can stop holding at run time (the
// kind of a variable's value, the class record behind an object, the function a name
// holds, an object's shape) is checked where it is used; when it fails, the node
// takes the general path, which is the one definition of the rule.
//
// Nodes point into the syntax tree for names and messages, so the tree must outlive
// the code made from it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ast/ast.h"
#include "runtime/value.h"
#include "support/rc_ptr.h"

namespace kestrin {

class Interpreter;
struct ClassDef;
struct FunctionCode;

// ---------------------------------------------------------------------------
// Expressions

struct ExprNode {
    using EvalFn = bool (*)(Interpreter&, const ExprNode&, Value& out);
    using TestFn = bool (*)(Interpreter&, const ExprNode&, bool& truth);

    EvalFn eval_fn = nullptr;
    TestFn test_fn = nullptr;  // the truthiness of the value, for conditions

    virtual ~ExprNode() = default;
    bool eval(Interpreter& in, Value& out) const { return eval_fn(in, *this, out); }
    bool test(Interpreter& in, bool& truth) const { return test_fn(in, *this, truth); }
    template <class T> const T& as() const { return static_cast<const T&>(*this); }
};

// How an operand is read: an integer literal, a variable read in place, or any
// expression evaluated into a value of its own.
enum class Operand : uint8_t { Int, Var, Other };

struct ConstNode : ExprNode { Value value; };
struct VarNode : ExprNode {
    const Name* name = nullptr;
    Symbol sym = 0;  // name->sym, at hand
};
struct ListNode : ExprNode { std::vector<const ExprNode*> items; };
struct DictNode : ExprNode { std::vector<std::pair<const ExprNode*, const ExprNode*>> entries; };

// A binary operator other than && and ||, whose left operand is not itself such a
// binary operator (see ChainNode).
struct BinaryNode : ExprNode {
    BinaryOp op{};
    Operand left_kind = Operand::Other, right_kind = Operand::Other;
    // A variable left operand may be read in place only when evaluating the right
    // one cannot change it.
    bool left_in_place = false;
    const ExprNode* left = nullptr;
    const ExprNode* right = nullptr;
    Symbol left_sym = 0, right_sym = 0;  // Var operands
    int64_t right_int = 0;               // an Int right operand
};

// `a && b`, `a || b`.
struct LogicalNode : ExprNode {
    BinaryOp op{};
    const ExprNode* left = nullptr;
    const ExprNode* right = nullptr;
};

// A left-leaning chain `a op b op c ...`: the innermost pair, then each operator
// outwards applied to the result so far, in a loop, so a chain of any length takes
// the same native stack.
struct ChainNode : ExprNode {
    struct Link {
        BinaryOp op;
        bool right_is_var;  // read in place
        const ExprNode* right;
    };
    const ExprNode* first = nullptr;
    std::vector<Link> links;
};

struct UnaryNode : ExprNode {
    UnaryOp op{};
    const ExprNode* operand = nullptr;
};

struct TernaryNode : ExprNode {
    const ExprNode* cond = nullptr;
    const ExprNode* then_expr = nullptr;
    const ExprNode* else_expr = nullptr;
};

struct AssignNode : ExprNode {
    const Name* name = nullptr;
    const ExprNode* value = nullptr;  // the whole right side, for the general path
};

// `s = s + a + b + ...`: when s holds a string that nothing else shares, the parts are
// appended to it in place.
struct AppendAssignNode : AssignNode {
    std::vector<const ExprNode*> parts;  // a, b, ...
};

// `x = x op k` and `x = x op y` (an integer literal k, a variable y): the variable is
// updated in its cell when both hold integers; a "+" on a string is an append.
struct StepAssignNode : AppendAssignNode {
    BinaryOp op{};
    Operand right_kind = Operand::Int;
    int64_t right_int = 0;
    Symbol right_sym = 0;
};

struct IndexNode : ExprNode {
    const ExprNode* object = nullptr;
    const ExprNode* index = nullptr;
    bool object_in_place = false;  // a variable, and the index cannot change it
};

struct IndexAssignNode : ExprNode {
    const ExprNode* object = nullptr;
    bool object_in_place = false;  // a variable, and neither the index nor the value can change it
    const ExprNode* index = nullptr;
    const ExprNode* value = nullptr;
};

// The slot of a field in the shape last seen at a site.
struct FieldCache {
    Rc<Shape> shape;  // held, so no other shape can take its address
    uint32_t slot = 0;
};

struct FieldNode : ExprNode {
    const ExprNode* object = nullptr;
    bool object_is_var = false;  // read in place
    const Name* field = nullptr;
    mutable FieldCache cache;
};

// `math.pi` and `math.e`, constants while no variable is named math.
struct MathFieldNode : FieldNode {
    Symbol math = 0;
    double constant = 0;
};

struct FieldAssignNode : ExprNode {
    const ExprNode* object = nullptr;
    bool object_in_place = false;  // a variable, and the value cannot change it
    const Name* field = nullptr;
    const ExprNode* value = nullptr;
    mutable FieldCache cache;
};

// The function value a name held when a site last called it, and its compiled body.
// The value is held, so no other value can take its address.
struct CallCache {
    Value function;
    FunctionCode* code = nullptr;
};

struct CallNode : ExprNode {
    const Name* name = nullptr;
    Symbol sym = 0;  // name->sym, at hand
    std::vector<const ExprNode*> args;
    int32_t builtin = -1;  // the builtin table's slot of the name, -1 for none
    bool is_serve = false;
    mutable CallCache cache;
};

// The method that the class record last seen at a site gives the method name.
struct MethodCache {
    Rc<ClassDef> cls;  // held, so no other record can take its address
    FunctionCode* code = nullptr;
};

struct MethodCallNode : ExprNode {
    const ExprNode* object = nullptr;
    const Name* module = nullptr;  // the receiver's name when it is a plain identifier
    const Name* method = nullptr;
    std::vector<const ExprNode*> args;
    mutable MethodCache cache;
};

struct NewNode : ExprNode {
    const Name* class_name = nullptr;
    std::vector<const ExprNode*> args;
};

struct TemplateCallNode : ExprNode {
    const Name* name = nullptr;
    std::vector<const ExprNode*> args;
    bool spread = false;
};

// ---------------------------------------------------------------------------
// Statements

struct StmtNode {
    using ExecFn = bool (*)(Interpreter&, const StmtNode&);

    // How a function body runs the statement when it stands directly in the body: a
    // return, and an if whose one branch is a return (without else), go straight to
    // the call's result; anything else runs by `exec`.
    enum class InBody : uint8_t { Run, Return, ReturnIf };

    ExecFn exec_fn = nullptr;
    InBody in_body = InBody::Run;
    const ExprNode* return_if = nullptr;      // ReturnIf: the condition
    const ExprNode* return_value = nullptr;   // Return, ReturnIf: the value (null: none)

    virtual ~StmtNode() = default;
    bool exec(Interpreter& in) const { return exec_fn(in, *this); }
    template <class T> const T& as() const { return static_cast<const T&>(*this); }
};

using Block = std::vector<const StmtNode*>;

struct LetNode : StmtNode {
    Symbol sym = 0;
    const ExprNode* value = nullptr;  // null: the variable starts as null
};
struct FuncDeclNode : StmtNode { std::shared_ptr<const FuncDecl> decl; };
struct ClassDeclNode : StmtNode { std::shared_ptr<const ClassDecl> decl; };
struct TemplateDeclNode : StmtNode { std::shared_ptr<const TemplateDecl> decl; };
struct ExprStmtNode : StmtNode { const ExprNode* expr = nullptr; };
struct ImportNode : StmtNode { const std::string* path = nullptr; };

// An if statement with its else-if links flattened into arms.
struct IfNode : StmtNode {
    struct Arm {
        const ExprNode* cond;
        Block body;
    };
    std::vector<Arm> arms;
    bool has_else = false;
    Block else_body;
};

struct WhileNode : StmtNode {
    const ExprNode* cond = nullptr;
    Block body;
};

struct ForNode : StmtNode {
    const StmtNode* init = nullptr;  // each part null when absent
    const ExprNode* cond = nullptr;
    const ExprNode* update = nullptr;
    Block body;
};

struct ForInNode : StmtNode {
    Symbol var = 0;
    const ExprNode* iterable = nullptr;
    Block body;
};

struct TryNode : StmtNode {
    Block body;
    Symbol catch_var = 0;
    Block catch_body;
};

// ---------------------------------------------------------------------------
// Units

// Owns the nodes compiled from one piece of the tree.
class CodeUnit {
public:
    template <class T>
    T& add_expr() {
        exprs_.push_back(std::make_unique<T>());
        return static_cast<T&>(*exprs_.back());
    }
    template <class T>
    T& add_stmt() {
        stmts_.push_back(std::make_unique<T>());
        return static_cast<T&>(*stmts_.back());
    }

private:
    std::vector<std::unique_ptr<ExprNode>> exprs_;
    std::vector<std::unique_ptr<StmtNode>> stmts_;
};

// A compiled function or method body. It keeps its declaration alive, so no other
// declaration can take the address that call sites compare.
struct FunctionCode {
    std::shared_ptr<const void> owner;
    const FuncDecl* decl = nullptr;
    std::vector<Symbol> params;
    bool fresh_params = false;  // no name twice, so each binds afresh (see Eval::bind_args)
    CodeUnit unit;
    Block body;
};

// The translation of the tree; the nodes live in `unit`.
const ExprNode* compile_expr(const Expr& e, CodeUnit& unit);
const StmtNode* compile_stmt(const StmtPtr& s, CodeUnit& unit);
Block compile_block(const StmtList& list, CodeUnit& unit);

// Each sets a built node's run functions from its shape (evaluator.cpp, executor.cpp).
void select_run(ConstNode& node);
void select_run(VarNode& node);
void select_run(ListNode& node);
void select_run(DictNode& node);
void select_run(BinaryNode& node);
void select_run(LogicalNode& node);
void select_run(ChainNode& node);
void select_run(UnaryNode& node);
void select_run(TernaryNode& node);
void select_run(AssignNode& node);
void select_run(StepAssignNode& node);
void select_run(AppendAssignNode& node);
void select_run(IndexNode& node);
void select_run(IndexAssignNode& node);
void select_run(FieldNode& node);
void select_run(MathFieldNode& node);
void select_run(FieldAssignNode& node);
void select_run(CallNode& node);
void select_run(MethodCallNode& node);
void select_run(NewNode& node);
void select_run(TemplateCallNode& node);
void select_run(LetNode& node);
void select_run(FuncDeclNode& node);
void select_run(ClassDeclNode& node);
void select_run(TemplateDeclNode& node);
void select_run(ExprStmtNode& node);
void select_run(ImportNode& node);
void select_run(IfNode& node);
void select_run(WhileNode& node);
void select_run(ForNode& node);
void select_run(ForInNode& node);
void select_run(TryNode& node);
void select_return(StmtNode& node);

}  // namespace kestrin
