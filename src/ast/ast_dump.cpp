/*
 * Renders syntax trees as S-expression text by expanding nodes one at a time from a work stack.
 * Each entry point hands a root to a Dumper. run pops an item and appends it to out if it is text;
 * otherwise it calls expand, which only queues the node's pieces (text and child nodes, in output
 * order) in pieces_. run then moves those pieces onto the stack in reverse, so the first piece
 * comes off next and each child is expanded only when it is reached. Native stack depth stays
 * fixed, while the pending items grow with the tree.
 */
#include "ast/ast_dump.h"

#include <string_view>

#include "lexer/token.h"

// The dump works with an explicit stack instead of recursion, so trees as tall as the
// parser allows (and taller) are dumped on any stack, also under the sanitizers.
namespace kestrin {
namespace {

// One piece of output: literal text, or a node still to be expanded.
struct Item {
    // Each item has one role. run tests expr first, then stmt, and treats an item with both
    // pointers null as text, even when the text is empty.
    std::string text;
    const Expr* expr = nullptr;
    const Stmt* stmt = nullptr;
};

class Dumper {
public:
    std::string out;

    // Takes one root. With both pointers null it appends nothing, and with both set only the
    // expression is dumped. It returns with both stacks empty, so the same Dumper can run again.
    void run(const Expr* e, const Stmt* s) {
        stack_.push_back(Item{{}, e, s});
        while (!stack_.empty()) {
            // Moved into a local before pop_back destroys the element, which avoids copying the
            // text.
            Item item = std::move(stack_.back());
            stack_.pop_back();
            if (item.expr) {
                expand(*item.expr);
            } else if (item.stmt) {
                expand(*item.stmt);
            } else {
                // Text pieces are final output, and continue skips the transfer step because
                // nothing was queued.
                out += item.text;
                continue;
            }
            // The pieces of the expanded node, in order, go on the stack reversed.
            for (size_t i = pieces_.size(); i-- > 0;) stack_.push_back(std::move(pieces_[i]));
            // expand only appends, so pieces_ must be empty before the next node is expanded.
            // Example: for a + b, expand queues "(+ ", a, " ", b, ")"; pushed in reverse, they pop
            // in that order and give "(+ a b)".
            pieces_.clear();
        }
    }

private:
    std::vector<Item> stack_;
    std::vector<Item> pieces_;

    void text(std::string t) { pieces_.push_back(Item{std::move(t), nullptr, nullptr}); }
    void node(const Expr& e) { pieces_.push_back(Item{{}, &e, nullptr}); }
    void node(const Stmt& s) { pieces_.push_back(Item{{}, nullptr, &s}); }
    // An empty name is shown as two quote marks so it still appears as a visible token: a Let with
    // empty name and value 5 dumps as (let "" 5).
    static std::string name(const Name& n) { return n.text.empty() ? "\"\"" : n.text; }

    // Builds the whole list as one text piece, since parameters hold no expressions: x and y:Int
    // give "(x y:Int)", and no parameters give "()".
    void params(const std::vector<Param>& ps) {
        std::string t = "(";
        for (size_t i = 0; i < ps.size(); ++i) {
            if (i) t += ' ';
            t += name(ps[i].name);
            if (ps[i].type_annotation) t += ":" + *ps[i].type_annotation;
        }
        text(t + ")");
    }
    // Each child is preceded by a space, so the head "(call f" becomes "(call f a b)" once the
    // closing paren is added; with no arguments it is "(call f)".
    void args(const std::vector<ExprPtr>& as) {
        for (const ExprPtr& a : as) {
            text(" ");
            node(*a);
        }
    }
    void body(const StmtList& b) {
        for (const StmtPtr& s : b) {
            text(" ");
            node(*s);
        }
    }

    // Atoms return before the closing paren. Every compound kind breaks out of the switch so that
    // one ")" closes the head it opened. Child nodes are only queued here, never visited.
    void expand(const Expr& e) {
        switch (e.kind) {
            case ExprKind::IntLit: text(std::to_string(e.as<IntLit>().value)); return;
            case ExprKind::FloatLit: text(float_debug_text(e.as<FloatLit>().value)); return;
            case ExprKind::StrLit: text(string_debug_text(e.as<StrLit>().value.view())); return;
            case ExprKind::BoolLit: text(e.as<BoolLit>().value ? "true" : "false"); return;
            case ExprKind::NullLit: text("null"); return;
            case ExprKind::Ident: text(name(e.as<Ident>().name)); return;
            case ExprKind::ListLit:
                text("(list");
                args(e.as<ListLit>().elements);
                break;
            case ExprKind::DictLit:
                text("(dict");
                // Each entry gets its own parentheses: entries 1→2 and x→y dump as "(dict (1 2) (x
                // y))".
                for (const auto& [k, v] : e.as<DictLit>().entries) {
                    text(" (");
                    node(*k);
                    text(" ");
                    node(*v);
                    text(")");
                }
                break;
            case ExprKind::Binary: {
                const auto& b = e.as<Binary>();
                text(std::string("(") + binary_op_text(b.op) + " ");
                node(*b.left);
                text(" ");
                node(*b.right);
                break;
            }
            case ExprKind::Unary: {
                const auto& u = e.as<Unary>();
                text(std::string("(") + unary_op_text(u.op) + " ");
                node(*u.operand);
                break;
            }
            case ExprKind::Assign: {
                const auto& a = e.as<Assign>();
                text("(= " + name(a.name) + " ");
                node(*a.value);
                break;
            }
            case ExprKind::IndexAssign: {
                const auto& a = e.as<IndexAssign>();
                text("(=[] ");
                node(*a.object);
                text(" ");
                node(*a.index);
                text(" ");
                node(*a.value);
                break;
            }
            case ExprKind::FieldAssign: {
                const auto& a = e.as<FieldAssign>();
                text("(=. ");
                node(*a.object);
                text(" " + name(a.field) + " ");
                node(*a.value);
                break;
            }
            case ExprKind::Call: {
                const auto& c = e.as<Call>();
                text("(call " + name(c.name));
                args(c.args);
                break;
            }
            case ExprKind::MethodCall: {
                const auto& c = e.as<MethodCall>();
                text("(mcall ");
                node(*c.object);
                text(" " + name(c.method));
                args(c.args);
                break;
            }
            case ExprKind::Field: {
                const auto& f = e.as<Field>();
                text("(. ");
                node(*f.object);
                text(" " + name(f.field));
                break;
            }
            case ExprKind::Index: {
                const auto& ix = e.as<Index>();
                text("([] ");
                node(*ix.object);
                text(" ");
                node(*ix.index);
                break;
            }
            case ExprKind::New: {
                const auto& n = e.as<New>();
                text("(new " + name(n.class_name));
                args(n.args);
                break;
            }
            case ExprKind::Ternary: {
                const auto& t = e.as<Ternary>();
                text("(? ");
                node(*t.cond);
                text(" ");
                node(*t.then_expr);
                text(" ");
                node(*t.else_expr);
                break;
            }
            case ExprKind::TemplateCall: {
                const auto& t = e.as<TemplateCall>();
                // One spelling per form. For the spread form, args holds the single operand,
                // giving "(tspread T x)".
                text((t.spread ? "(tspread " : "(tcall ") + name(t.name));
                args(t.args);
                break;
            }
        }
        text(")");
    }

    // Mirrors the expression case: every kind except ExprStmt ends with one ")" appended after the
    // switch.
    void expand(const Stmt& s) {
        switch (s.kind) {
            case StmtKind::Let: {
                const auto& l = s.as<Let>();
                std::string head = "(let " + name(l.name);
                if (l.type_annotation) head += ":" + *l.type_annotation;
                text(head);
                if (l.value) {
                    text(" ");
                    node(*l.value);
                }
                break;
            }
            case StmtKind::FuncDecl: {
                const auto& f = s.as<FuncDecl>();
                text("(func " + name(f.name) + " ");
                params(f.params);
                body(f.body);
                break;
            }
            case StmtKind::ClassDecl: {
                const auto& c = s.as<ClassDecl>();
                // Fields and methods each sit in their own parenthesised group, closed here. The
                // outer paren comes after the switch, as in "(class A (fields (let x))
                // (methods))".
                text((c.is_model ? "(model " : "(class ") + name(c.name) + " (fields");
                body(c.fields);
                text(") (methods");
                body(c.methods);
                text(")");
                break;
            }
            case StmtKind::If: {
                const auto& i = s.as<If>();
                text("(if ");
                node(*i.cond);
                text(" (then");
                body(i.then_body);
                text(")");
                // An else branch is written only when present. An elif chain shows up as a nested
                // "(if ...)" inside "(else ...)", and an empty else as "(else)".
                if (i.else_body) {
                    text(" (else");
                    body(*i.else_body);
                    text(")");
                }
                break;
            }
            case StmtKind::While: {
                const auto& w = s.as<While>();
                text("(while ");
                node(*w.cond);
                body(w.body);
                break;
            }
            case StmtKind::For: {
                const auto& f = s.as<For>();
                text("(for ");
                // Each absent part prints "_" so the three slots keep their positions: with no
                // init, cond or update and a body b, the output is "(for _ _ _ b)".
                if (f.init) node(*f.init);
                else text("_");
                text(" ");
                if (f.cond) node(*f.cond);
                else text("_");
                text(" ");
                if (f.update) node(*f.update);
                else text("_");
                body(f.body);
                break;
            }
            case StmtKind::ForIn: {
                const auto& f = s.as<ForIn>();
                text("(for-in " + name(f.var) + " ");
                node(*f.iterable);
                body(f.body);
                break;
            }
            case StmtKind::TryCatch: {
                const auto& t = s.as<TryCatch>();
                text("(try (");
                // Unlike other bodies, the try body is wrapped in its own parentheses, with spaces
                // only between statements: body a b, catch variable e and catch body c give "(try
                // (a b) (catch e c))".
                for (size_t k = 0; k < t.body.size(); ++k) {
                    if (k) text(" ");
                    node(*t.body[k]);
                }
                text(") (catch " + name(t.catch_var));
                body(t.catch_body);
                text(")");
                break;
            }
            case StmtKind::TemplateDecl: {
                const auto& t = s.as<TemplateDecl>();
                text("(kestrin " + name(t.name) + " ");
                params(t.params);
                for (const FieldInit& f : t.fields) {
                    text(" (" + name(f.name) + " ");
                    node(*f.value);
                    text(")");
                }
                break;
            }
            case StmtKind::Return: {
                const auto& r = s.as<Return>();
                text("(return");
                if (r.value) {
                    text(" ");
                    node(*r.value);
                }
                break;
            }
            // An expression statement has no wrapper of its own, so it returns before the closing
            // paren and dumps exactly as its expression.
            case StmtKind::ExprStmt: node(*s.as<ExprStmt>().expr); return;
            case StmtKind::Import: text("(import " + string_debug_text(s.as<Import>().path)); break;
        }
        text(")");
    }
};

}  // namespace

std::string dump_expr(const Expr& e) {
    Dumper d;
    d.run(&e, nullptr);
    return std::move(d.out);
}

std::string dump_stmt(const Stmt& s) {
    Dumper d;
    d.run(nullptr, &s);
    return std::move(d.out);
}

// One Dumper serves all statements, since each run leaves the stack empty. The separating space
// goes straight into out, so two statements give "s1 s2" and an empty program gives an empty
// string.
std::string dump_program(const StmtList& program) {
    Dumper d;
    for (size_t i = 0; i < program.size(); ++i) {
        if (i) d.out += ' ';
        d.run(nullptr, program[i].get());
    }
    return std::move(d.out);
}

}  // namespace kestrin
