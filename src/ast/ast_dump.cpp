#include "ast/ast_dump.h"

#include "lexer/token.h"

namespace kestrin {
namespace {

std::string name_text(const Name& n) { return n.text.empty() ? "\"\"" : n.text; }

std::string param_text(const Param& p) {
    std::string out = name_text(p.name);
    if (p.type_annotation) out += ":" + *p.type_annotation;
    return out;
}

std::string params_text(const std::vector<Param>& params) {
    std::string out = "(";
    for (size_t i = 0; i < params.size(); ++i) {
        if (i) out += ' ';
        out += param_text(params[i]);
    }
    return out + ")";
}

void append_args(std::string& out, const std::vector<ExprPtr>& args) {
    for (const ExprPtr& a : args) {
        out += ' ';
        out += dump_expr(*a);
    }
}

void append_body(std::string& out, const StmtList& body) {
    for (const StmtPtr& s : body) {
        out += ' ';
        out += dump_stmt(*s);
    }
}

std::string opt_expr(const ExprPtr& e) { return e ? dump_expr(*e) : "_"; }

}  // namespace

std::string dump_expr(const Expr& e) {
    switch (e.kind) {
        case ExprKind::IntLit: return std::to_string(e.as<IntLit>().value);
        case ExprKind::FloatLit: return float_debug_text(e.as<FloatLit>().value);
        case ExprKind::StrLit: return string_debug_text(e.as<StrLit>().value.view());
        case ExprKind::BoolLit: return e.as<BoolLit>().value ? "true" : "false";
        case ExprKind::NullLit: return "null";
        case ExprKind::ListLit: {
            std::string out = "(list";
            append_args(out, e.as<ListLit>().elements);
            return out + ")";
        }
        case ExprKind::DictLit: {
            std::string out = "(dict";
            for (const auto& [k, v] : e.as<DictLit>().entries) out += " (" + dump_expr(*k) + " " + dump_expr(*v) + ")";
            return out + ")";
        }
        case ExprKind::Ident: return name_text(e.as<Ident>().name);
        case ExprKind::Binary: {
            const auto& b = e.as<Binary>();
            return std::string("(") + binary_op_text(b.op) + " " + dump_expr(*b.left) + " " + dump_expr(*b.right) + ")";
        }
        case ExprKind::Unary: {
            const auto& u = e.as<Unary>();
            return std::string("(") + unary_op_text(u.op) + " " + dump_expr(*u.operand) + ")";
        }
        case ExprKind::Assign: {
            const auto& a = e.as<Assign>();
            return "(= " + name_text(a.name) + " " + dump_expr(*a.value) + ")";
        }
        case ExprKind::IndexAssign: {
            const auto& a = e.as<IndexAssign>();
            return "(=[] " + dump_expr(*a.object) + " " + dump_expr(*a.index) + " " + dump_expr(*a.value) + ")";
        }
        case ExprKind::FieldAssign: {
            const auto& a = e.as<FieldAssign>();
            return "(=. " + dump_expr(*a.object) + " " + name_text(a.field) + " " + dump_expr(*a.value) + ")";
        }
        case ExprKind::Call: {
            const auto& c = e.as<Call>();
            std::string out = "(call " + name_text(c.name);
            append_args(out, c.args);
            return out + ")";
        }
        case ExprKind::MethodCall: {
            const auto& c = e.as<MethodCall>();
            std::string out = "(mcall " + dump_expr(*c.object) + " " + name_text(c.method);
            append_args(out, c.args);
            return out + ")";
        }
        case ExprKind::Field: {
            const auto& f = e.as<Field>();
            return "(. " + dump_expr(*f.object) + " " + name_text(f.field) + ")";
        }
        case ExprKind::Index: {
            const auto& ix = e.as<Index>();
            return "([] " + dump_expr(*ix.object) + " " + dump_expr(*ix.index) + ")";
        }
        case ExprKind::New: {
            const auto& n = e.as<New>();
            std::string out = "(new " + name_text(n.class_name);
            append_args(out, n.args);
            return out + ")";
        }
        case ExprKind::Ternary: {
            const auto& t = e.as<Ternary>();
            return "(? " + dump_expr(*t.cond) + " " + dump_expr(*t.then_expr) + " " + dump_expr(*t.else_expr) + ")";
        }
        case ExprKind::TemplateCall: {
            const auto& t = e.as<TemplateCall>();
            std::string out = (t.spread ? "(tspread " : "(tcall ") + name_text(t.name);
            append_args(out, t.args);
            return out + ")";
        }
    }
    return "?";
}

std::string dump_stmt(const Stmt& s) {
    switch (s.kind) {
        case StmtKind::Let: {
            const auto& l = s.as<Let>();
            std::string out = "(let " + name_text(l.name);
            if (l.type_annotation) out += ":" + *l.type_annotation;
            if (l.value) out += " " + dump_expr(*l.value);
            return out + ")";
        }
        case StmtKind::FuncDecl: {
            const auto& f = s.as<FuncDecl>();
            std::string out = "(func " + name_text(f.name) + " " + params_text(f.params);
            append_body(out, f.body);
            return out + ")";
        }
        case StmtKind::ClassDecl: {
            const auto& c = s.as<ClassDecl>();
            std::string out = (c.is_model ? "(model " : "(class ") + name_text(c.name) + " (fields";
            append_body(out, c.fields);
            out += ") (methods";
            append_body(out, c.methods);
            return out + "))";
        }
        case StmtKind::If: {
            const auto& i = s.as<If>();
            std::string out = "(if " + dump_expr(*i.cond) + " (then";
            append_body(out, i.then_body);
            out += ")";
            if (i.else_body) {
                out += " (else";
                append_body(out, *i.else_body);
                out += ")";
            }
            return out + ")";
        }
        case StmtKind::While: {
            const auto& w = s.as<While>();
            std::string out = "(while " + dump_expr(*w.cond);
            append_body(out, w.body);
            return out + ")";
        }
        case StmtKind::For: {
            const auto& f = s.as<For>();
            std::string out = "(for " + (f.init ? dump_stmt(*f.init) : std::string("_")) + " " + opt_expr(f.cond) +
                              " " + opt_expr(f.update);
            append_body(out, f.body);
            return out + ")";
        }
        case StmtKind::ForIn: {
            const auto& f = s.as<ForIn>();
            std::string out = "(for-in " + name_text(f.var) + " " + dump_expr(*f.iterable);
            append_body(out, f.body);
            return out + ")";
        }
        case StmtKind::TryCatch: {
            const auto& t = s.as<TryCatch>();
            std::string out = "(try (";
            std::string body;
            append_body(body, t.body);
            out += body.empty() ? "" : body.substr(1);
            out += ") (catch " + name_text(t.catch_var);
            append_body(out, t.catch_body);
            return out + "))";
        }
        case StmtKind::TemplateDecl: {
            const auto& t = s.as<TemplateDecl>();
            std::string out = "(kestrin " + name_text(t.name) + " " + params_text(t.params);
            for (const FieldInit& f : t.fields) out += " (" + name_text(f.name) + " " + dump_expr(*f.value) + ")";
            return out + ")";
        }
        case StmtKind::Return: {
            const auto& r = s.as<Return>();
            return r.value ? "(return " + dump_expr(*r.value) + ")" : "(return)";
        }
        case StmtKind::ExprStmt: return dump_expr(*s.as<ExprStmt>().expr);
        case StmtKind::Import: return "(import " + string_debug_text(s.as<Import>().path) + ")";
    }
    return "?";
}

std::string dump_program(const StmtList& program) {
    std::string out;
    for (size_t i = 0; i < program.size(); ++i) {
        if (i) out += ' ';
        out += dump_stmt(*program[i]);
    }
    return out;
}

}  // namespace kestrin
