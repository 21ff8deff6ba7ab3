// Class and template declarations, object creation and template application.
#include "interpreter/interpreter.h"

namespace kestrin {
namespace {

// Makes sure slot `sym` exists and puts the entry there, replacing any earlier one; slots added by
// growing start empty. For example, symbol 5 in a table of size 3 resizes it to 6.
template <class T>
void store_by_symbol(std::vector<Rc<T>>& table, Symbol sym, Rc<T> entry) {
    if (sym >= table.size()) table.resize(sym + 1);
    table[sym] = std::move(entry);
}

// The name is interned on the first call only and then reused from the function-local static.
Symbol symbol_init() { static const Symbol s = intern("init"); return s; }
Symbol symbol_constructor() { static const Symbol s = intern("constructor"); return s; }

// New objects of a class get inline room for the fields its constructors add, up to
// this many.
constexpr uint32_t kMaxInlineHint = 64;

// Initialisers that can run no script code, so they cannot move the argument stack.
bool runs_no_code(const Expr* e) {
    // A missing initialiser counts as a null literal, so a field declared without a value never
    // makes its class copy constructor arguments.
    switch (e ? e->kind : ExprKind::NullLit) {
        case ExprKind::IntLit:
        case ExprKind::FloatLit:
        case ExprKind::StrLit:
        case ExprKind::BoolLit:
        case ExprKind::NullLit: return true;
        default: return false;
    }
}

}  // namespace

// Builds a new class record, with its method list, field shape, capacity and constructor, before
// storing it under the class symbol. Storing it replaces any class of that name already declared.
// Running objects and caches still hold the old record through their own references.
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
    // For example, with methods f(sym 3) first, g(sym 1), then f(sym 3) again: sorting gives [g,
    // f1, f2], reversing gives [f2, f1, g], unique keeps [f2, g], and the last reverse restores
    // ascending order as [g, f2].
    std::reverse(def->methods.begin(), def->methods.end());
    def->methods.erase(std::unique(def->methods.begin(), def->methods.end(), last_of_each), def->methods.end());
    std::reverse(def->methods.begin(), def->methods.end());
    std::vector<Symbol> fields;
    for (const StmtPtr& f : decl->fields) {
        if (f->kind != StmtKind::Let) continue;
        const Let& let = f->as<Let>();
        def->field_names.push_back(&let.name);
        fields.push_back(let.name.sym);
        // One non-literal initialiser is enough to set this, and instantiate_class then copies its
        // arguments.
        def->fields_run_code = def->fields_run_code || !runs_no_code(let.value.get());
    }
    // Declared fields take slots in declaration order. The inline capacity starts at their count
    // and may grow later from what constructors add.
    def->shape = Shape::with_fields(def->name, decl->name.sym, fields);
    def->capacity = def->shape->size();
    // When a class has both, a method named init is chosen over one named constructor.
    def->constructor = def->find_method(symbol_init());
    if (!def->constructor) def->constructor = def->find_method(symbol_constructor());
    store_by_symbol<ClassDef>(classes_, decl->name.sym, std::move(def));
    // The cell is created before it is marked, so the flag always has a cell to land on.
    ensure_cell(decl->name.sym);
    cells_[decl->name.sym].names_class = true;
}

// Records only the parameter symbols and field shape; the field initialisers are compiled on the
// first instantiation.
void Interpreter::declare_template(const std::shared_ptr<const TemplateDecl>& decl) {
    Rc<TemplateDef> def = make_rc<TemplateDef>();
    def->decl = decl;
    for (const Param& p : decl->params) def->params.push_back(p.name.sym);
    std::vector<Symbol> fields;
    for (const FieldInit& f : decl->fields) fields.push_back(f.name.sym);
    def->shape = Shape::with_fields(RcString(decl->name.text), decl->name.sym, fields);
    store_by_symbol<TemplateDef>(templates_, decl->name.sym, std::move(def));
}

// Compiles the field initialisers on first use and caches them on the record. Each entry holds the
// field's slot in the shape, its name and its compiled value, which is null when the let has no
// initialiser.
const FieldInitCode& Interpreter::class_inits(ClassDef& cls) {
    if (!cls.init_code) {
        auto code = std::make_unique<FieldInitCode>();
        for (const StmtPtr& f : cls.decl->fields) {
            if (f->kind != StmtKind::Let) continue;
            const Let& let = f->as<Let>();
            const ExprNode* value = let.value ? compile_expr(*let.value, code->unit) : nullptr;
            code->inits.push_back({static_cast<uint32_t>(cls.shape->find(let.name.sym)), &let.name, value});
        }
        cls.init_code = std::move(code);
    }
    return *cls.init_code;
}

const FieldInitCode& Interpreter::template_inits(TemplateDef& def) {
    if (!def.init_code) {
        auto code = std::make_unique<FieldInitCode>();
        // Each template field's value is dereferenced here, so every template field must carry an
        // initialiser.
        for (const FieldInit& f : def.decl->fields)
            code->inits.push_back({static_cast<uint32_t>(def.shape->find(f.name.sym)), &f.name,
                                   compile_expr(*f.value, code->unit)});
        def.init_code = std::move(code);
    }
    return *def.init_code;
}

bool Interpreter::instantiate_class(const Name& class_name, std::span<Value> args, Value& out) {
    Rc<ClassDef> cls = class_ref(class_name.sym);  // survives a redeclaration
    if (!cls) return fail("Bilinmeyen sınıf: " + class_name.text);
    // The guard undoes enter_call on every return path below, including the failures.
    if (!enter_call()) return false;
    CallDepthGuard depth(*this);
    // Field initialisers that run calls may move the argument stack; keep our own copy.
    std::vector<Value> own_args;
    if (cls->fields_run_code) {
        own_args.assign(std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
        // From here on, the span refers to the local copy, so a stack move during initialisers or
        // the constructor leaves it valid.
        args = own_args;
    }
    const FieldInitCode& inits = class_inits(*cls);
    cover_symbols();
    // The object gets room for `capacity` slots, which can be more than the declared fields, so
    // fields added by the constructor may fit inline.
    Value object = Value::object(cls->shape, cls->capacity);
    ObjectObj& o = *object.object_obj();
    for (const FieldInitCode::Init& init : inits.inits) {
        Value v;
        // A field with no initialiser keeps the default-constructed Value. If an initialiser
        // fails, the half-built object is dropped.
        if (init.value && !init.value->eval(*this, v)) return false;
        o.slot(init.slot) = std::move(v);
    }
    if (cls->constructor) {
        // The compiled constructor is cached on the class record after the first instantiation.
        if (!cls->constructor_code) cls->constructor_code = &method_code(*cls, *cls->constructor);
        Value ignored;
        if (!run_method(*cls, *cls->constructor_code, object, args, ignored)) return false;
        // The hint only grows and is capped at 64. For example, with 2 declared fields and a
        // constructor that adds 3, the shape reaches 5, so capacity becomes max(2, min(5, 64)) =
        // 5.
        cls->capacity = std::max(cls->capacity, std::min(o.shape->size(), kMaxInlineHint));
    }
    out = std::move(object);
    return true;
}

// Binds the arguments as parameters in a fresh call scope. Fields are evaluated in declaration
// order into an object created with no extra capacity.
bool Interpreter::instantiate_template(const Name& name, std::span<Value> args, Value& out) {
    Rc<TemplateDef> def = template_ref(name.sym);  // survives a redeclaration by a field
    if (!def) return fail("Tanımsız kestrin: " + name.text);
    if (!enter_call()) return false;
    CallScope frame(*this);
    bind_params(def->params, args);
    const FieldInitCode& inits = template_inits(*def);
    cover_symbols();
    Value object = Value::object(def->shape, 0);
    ObjectObj& o = *object.object_obj();
    for (const FieldInitCode::Init& init : inits.inits) {
        Value v;
        if (!init.value->eval(*this, v)) return false;
        // Each field is also defined as a variable in the call scope, so later initialisers can
        // read earlier fields by name.
        define_var(init.name->sym, v);
        o.slot(init.slot) = std::move(v);
    }
    out = std::move(object);
    return true;
}

}  // namespace kestrin
