// The syntax tree: statements (`Stmt`) holding expressions (`Expr`), parameter lists
// (`Param`) and template fields (`FieldInit`).
//
// Nodes are immutable once the parser has built them. Expressions are owned through
// unique pointers; statements through shared pointers, so that function values, class
// records and templates can keep the parts they need alive after the program that
// declared them has been dropped, without copying them.
//
// Every node carries a kind tag; consumers switch on it and downcast with `as<T>()`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ast/symbol.h"
#include "support/rc_string.h"

namespace kestrin {

struct Expr;
struct Stmt;
using ExprPtr = std::unique_ptr<Expr>;  // null where an expression is optional and absent
using StmtPtr = std::shared_ptr<Stmt>;
using StmtList = std::vector<StmtPtr>;

// ---------------------------------------------------------------------------
// Expressions

enum class ExprKind : uint8_t {
    IntLit, FloatLit, StrLit, BoolLit, NullLit, ListLit, DictLit, Ident, Binary, Unary,
    Assign, IndexAssign, FieldAssign, Call, MethodCall, Field, Index, New, Ternary,
    TemplateCall,
};

// The fourteen binary operators, in the order of their texts in `binary_op_text`.
enum class BinaryOp : uint8_t { Add, Sub, Mul, Div, Mod, Eq, Ne, Lt, Le, Gt, Ge, And, Or, In };
enum class UnaryOp : uint8_t { Neg, Not };

// "+", "-", "*", "/", "%", "==", "!=", "<", "<=", ">", ">=", "&&", "||", "in"
const char* binary_op_text(BinaryOp op);
// "-" or "!"
const char* unary_op_text(UnaryOp op);

struct Expr {
    const ExprKind kind;
    // Length of the longest path from this node down to a leaf (a literal is 1),
    // counting only the links a tree walk recurses over: the left operand of a binary
    // operator continues its chain at the same height, because the walkers follow
    // such chains in a loop, so `a + b + c + ...` of any length stays low. The parser
    // bounds it, so every consumer that recurses over a tree stays shallow.
    uint32_t height = 1;
    virtual ~Expr() = default;

    template <class T> const T& as() const { return static_cast<const T&>(*this); }
    template <class T> T& as() { return static_cast<T&>(*this); }

protected:
    explicit Expr(ExprKind k) : kind(k) {}
};

namespace ast_detail {
// Releases child expressions without recursing over the tree: the children go on a
// per-thread list that the outermost release drains, so dropping a tall tree (the
// parser allows heights up to 10,000) never exhausts the native stack.
void release_children(ExprPtr* children, size_t count);
void release_children(std::vector<ExprPtr>& children);
template <class... P>
void release(P&... children) {
    ExprPtr* list[] = {&children...};
    for (ExprPtr* c : list) release_children(c, 1);
}
}  // namespace ast_detail

template <ExprKind K>
struct ExprOf : Expr {
    static constexpr ExprKind Kind = K;
    ExprOf() : Expr(K) {}
};

struct IntLit final : ExprOf<ExprKind::IntLit> { int64_t value = 0; };
struct FloatLit final : ExprOf<ExprKind::FloatLit> { double value = 0; };
struct StrLit final : ExprOf<ExprKind::StrLit> { RcString value; };
struct BoolLit final : ExprOf<ExprKind::BoolLit> { bool value = false; };
struct NullLit final : ExprOf<ExprKind::NullLit> {};
struct ListLit final : ExprOf<ExprKind::ListLit> {
    std::vector<ExprPtr> elements;
    ~ListLit() override { ast_detail::release_children(elements); }
};
struct DictLit final : ExprOf<ExprKind::DictLit> {
    std::vector<std::pair<ExprPtr, ExprPtr>> entries;  // source order; keys are any expressions
    ~DictLit() override {
        for (auto& [k, v] : entries) ast_detail::release(k, v);
    }
};
struct Ident final : ExprOf<ExprKind::Ident> { Name name; };  // `this` is the name "this"
struct Binary final : ExprOf<ExprKind::Binary> {
    ExprPtr left;
    BinaryOp op{};
    ExprPtr right;
    ~Binary() override { ast_detail::release(left, right); }
};
struct Unary final : ExprOf<ExprKind::Unary> {
    UnaryOp op{};
    ExprPtr operand;
    ~Unary() override { ast_detail::release(operand); }
};
struct Assign final : ExprOf<ExprKind::Assign> {
    Name name;
    ExprPtr value;
    ~Assign() override { ast_detail::release(value); }
};
struct IndexAssign final : ExprOf<ExprKind::IndexAssign> {
    ExprPtr object, index, value;
    ~IndexAssign() override { ast_detail::release(object, index, value); }
};
struct FieldAssign final : ExprOf<ExprKind::FieldAssign> {
    ExprPtr object;
    Name field;
    ExprPtr value;
    ~FieldAssign() override { ast_detail::release(object, value); }
};
struct Call final : ExprOf<ExprKind::Call> {
    Name name;
    std::vector<ExprPtr> args;
    // The interpreter's memo of which builtin `name` denotes (-2: not looked up yet,
    // -1: none). It is a cache of a fixed fact, so it may change in a const node.
    mutable int32_t builtin_slot = -2;
    ~Call() override { ast_detail::release_children(args); }
};
struct MethodCall final : ExprOf<ExprKind::MethodCall> {
    ExprPtr object;
    Name method;
    std::vector<ExprPtr> args;
    ~MethodCall() override {
        ast_detail::release(object);
        ast_detail::release_children(args);
    }
};
struct Field final : ExprOf<ExprKind::Field> {
    ExprPtr object;
    Name field;
    ~Field() override { ast_detail::release(object); }
};
struct Index final : ExprOf<ExprKind::Index> {
    ExprPtr object, index;
    ~Index() override { ast_detail::release(object, index); }
};
struct New final : ExprOf<ExprKind::New> {
    Name class_name;
    std::vector<ExprPtr> args;
    ~New() override { ast_detail::release_children(args); }
};
struct Ternary final : ExprOf<ExprKind::Ternary> {
    ExprPtr cond, then_expr, else_expr;
    ~Ternary() override { ast_detail::release(cond, then_expr, else_expr); }
};
struct TemplateCall final : ExprOf<ExprKind::TemplateCall> {
    Name name;
    std::vector<ExprPtr> args;  // for the spread form exactly one operand
    bool spread = false;        // Name!*operand
    ~TemplateCall() override { ast_detail::release_children(args); }
};

// ---------------------------------------------------------------------------
// Statements

struct Param {
    std::optional<std::string> type_annotation;  // kept, never checked
    Name name;
};

struct FieldInit {
    Name name;
    ExprPtr value;
};

enum class StmtKind : uint8_t {
    Let, FuncDecl, ClassDecl, If, While, For, ForIn, TryCatch, TemplateDecl, Return,
    ExprStmt, Import,
};

struct Stmt {
    const StmtKind kind;
    virtual ~Stmt() = default;

    template <class T> const T& as() const { return static_cast<const T&>(*this); }
    template <class T> T& as() { return static_cast<T&>(*this); }

protected:
    explicit Stmt(StmtKind k) : kind(k) {}
};

template <StmtKind K>
struct StmtOf : Stmt {
    static constexpr StmtKind Kind = K;
    StmtOf() : Stmt(K) {}
};

struct Let final : StmtOf<StmtKind::Let> {
    Name name;  // empty text for «let = 5»
    std::optional<std::string> type_annotation;
    ExprPtr value;  // null: the variable starts as null
};
struct FuncDecl final : StmtOf<StmtKind::FuncDecl> {
    Name name;
    std::vector<Param> params;
    StmtList body;
};
struct ClassDecl final : StmtOf<StmtKind::ClassDecl> {
    Name name;
    StmtList fields;   // each a Let
    StmtList methods;  // each a FuncDecl
    bool is_model = false;
};
struct If final : StmtOf<StmtKind::If> {
    ExprPtr cond;
    StmtList then_body;
    std::optional<StmtList> else_body;  // an elif chain is one nested If
    ~If() override;                     // releases an else-if chain link by link
};
struct While final : StmtOf<StmtKind::While> { ExprPtr cond; StmtList body; };
struct For final : StmtOf<StmtKind::For> {
    StmtPtr init;    // null when absent
    ExprPtr cond;    // null when absent
    ExprPtr update;  // null when absent
    StmtList body;
};
struct ForIn final : StmtOf<StmtKind::ForIn> { Name var; ExprPtr iterable; StmtList body; };
struct TryCatch final : StmtOf<StmtKind::TryCatch> {
    StmtList body;
    Name catch_var;  // "error" when the source names none
    StmtList catch_body;
};
struct TemplateDecl final : StmtOf<StmtKind::TemplateDecl> {
    Name name;
    std::vector<Param> params;
    std::vector<FieldInit> fields;  // source order; a name may repeat
};
struct Return final : StmtOf<StmtKind::Return> { ExprPtr value; };  // null: bare return
struct ExprStmt final : StmtOf<StmtKind::ExprStmt> { ExprPtr expr; };
struct Import final : StmtOf<StmtKind::Import> { std::string path; };

// A new node of type T behind its owning pointer: unique for expressions, shared for
// statements.
template <class T>
std::unique_ptr<T> make_expr() { return std::make_unique<T>(); }
template <class T>
std::shared_ptr<T> make_stmt() { return std::make_shared<T>(); }

}  // namespace kestrin
