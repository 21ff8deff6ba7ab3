// Class and template declarations, object creation and template application.
#include "interpreter/interpreter.h"

namespace kestrin {
namespace {

template <class T>
void store_by_symbol(std::vector<Rc<T>>& table, Symbol sym, Rc<T> entry) {
    if (sym >= table.size()) table.resize(sym + 1);
    table[sym] = std::move(entry);
}

Symbol symbol_init() { static const Symbol s = intern("init"); return s; }
Symbol symbol_constructor() { static const Symbol s = intern("constructor"); return s; }

}  // namespace

void Interpreter::declare_class(const std::shared_ptr<const ClassDecl>& decl) {
    Rc<ClassDef> def = make_rc<ClassDef>();
    def->decl = decl;
    def->name = RcString(decl->name.text);
    def->is_model = decl->is_model;
    // Sorted stably by symbol, the last of each run of equal names is the one kept.
    for (const StmtPtr& m : decl->methods)
        if (m->kind == StmtKind::FuncDecl) def->methods.emplace_back(m->as<FuncDecl>().name.sym, &m->as<FuncDecl>());
    std::stable_sort(def->methods.begin(), def->methods.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    auto last_of_each = [&](const auto& a, const auto& b) { return a.first == b.first; };
    std::reverse(def->methods.begin(), def->methods.end());
    def->methods.erase(std::unique(def->methods.begin(), def->methods.end(), last_of_each), def->methods.end());
    std::reverse(def->methods.begin(), def->methods.end());
    for (const StmtPtr& f : decl->fields)
        if (f->kind == StmtKind::Let) def->field_names.push_back(&f->as<Let>().name);
    store_by_symbol<ClassDef>(classes_, decl->name.sym, std::move(def));
}

void Interpreter::declare_template(const std::shared_ptr<const TemplateDecl>& decl) {
    Rc<TemplateDef> def = make_rc<TemplateDef>();
    def->decl = decl;
    store_by_symbol<TemplateDef>(templates_, decl->name.sym, std::move(def));
}

bool Interpreter::instantiate_class(const Name& class_name, std::span<Value> args, Value& out) {
    Rc<ClassDef> cls = class_ref(class_name.sym);  // survives a redeclaration
    if (!cls) return fail("Bilinmeyen sınıf: " + class_name.text);
    if (!enter_call()) return false;
    CallDepthGuard depth(*this);
    // Field initialisers may run calls that move the argument stack; keep our own copy.
    std::vector<Value> own_args(std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));

    Value object = Value::object(cls->name, class_name.sym);
    for (const StmtPtr& f : cls->decl->fields) {
        if (f->kind != StmtKind::Let) continue;
        const Let& let = f->as<Let>();
        Value v;
        if (let.value && !eval(*let.value, v)) return false;
        object.object_fields().set(let.name.text, let.name.hash, std::move(v));
    }
    const FuncDecl* ctor = cls->find_method(symbol_init());
    if (!ctor) ctor = cls->find_method(symbol_constructor());
    if (ctor) {
        Value ignored;
        if (!run_method_body(*cls, *ctor, object, own_args, ignored)) return false;
    }
    out = std::move(object);
    return true;
}

bool Interpreter::instantiate_template(const Name& name, std::span<Value> args, Value& out) {
    Rc<TemplateDef> def = template_ref(name.sym);  // survives a redeclaration by a field
    if (!def) return fail("Tanımsız kestrin: " + name.text);
    if (!enter_call()) return false;
    CallDepthGuard depth(*this);
    const TemplateDecl& t = *def->decl;
    ScopeGuard scope(*this);
    bind_params(t.params, args);
    Value object = Value::object(RcString(name.text), name.sym);
    for (const FieldInit& field : t.fields) {
        Value v;
        if (!eval(*field.value, v)) return false;
        define_var(field.name.sym, v);
        object.object_fields().set(field.name.text, field.name.hash, std::move(v));
    }
    out = std::move(object);
    return true;
}

}  // namespace kestrin
