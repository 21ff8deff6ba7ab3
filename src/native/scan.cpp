/*
 * Sorts a program's top level for the C back end and runs the translation on a large stack.
 * Top-level function declarations are kept as pointers, class declarations become records in a
 * CodeGen, template declarations and imports stop generation with a failure, and every other
 * statement, in its original order, becomes part of `main`. The three groups go together to
 * write_c_program. generate_c_program runs the whole scan on a 64 MiB stack so the deeply
 * recursive translators have room.
 */
#include "native/scan.h"

#include "native/writer.h"
#include "support/large_stack.h"

namespace kestrin::native {

// Keeps the parameters' order, so position i of the result names the i-th parameter.
std::vector<std::string> param_names(const std::vector<Param>& params) {
    std::vector<std::string> names;
    names.reserve(params.size());
    for (const Param& p : params) names.push_back(p.name.text);
    return names;
}

// Fields keep declaration order; `init` points at the let's value expression inside the tree and
// is null for a bare `let`.
std::vector<FieldInfo> collect_class_fields(const StmtList& fields) {
    std::vector<FieldInfo> out;
    for (const StmtPtr& stmt : fields) {
        if (stmt->kind != StmtKind::Let) continue;
        const Let& let = stmt->as<Let>();
        out.push_back(FieldInfo{let.name.text, let.value.get()});
    }
    return out;
}

// `body` points into the declaration itself, so these records stay valid only as long as the
// program tree does.
std::vector<MethodInfo> collect_class_methods(const StmtList& methods) {
    std::vector<MethodInfo> out;
    for (const StmtPtr& stmt : methods) {
        if (stmt->kind != StmtKind::FuncDecl) continue;
        const FuncDecl& decl = stmt->as<FuncDecl>();
        out.push_back(MethodInfo{decl.name.text, param_names(decl.params), &decl.body});
    }
    return out;
}

namespace {

// The id is taken before push_back, so it always equals the class's index in `classes`. For a
// repeated name, both records stay in `classes` while `class_ids` keeps only the later id.
void add_class(CodeGen& cg, const ClassDecl& decl) {
    ClassInfo info;
    info.name = decl.name.text;
    info.id = cg.classes.size();
    info.fields = collect_class_fields(decl.fields);
    info.methods = collect_class_methods(decl.methods);
    info.is_model = decl.is_model;
    cg.class_ids[info.name] = info.id;
    cg.classes.push_back(std::move(info));
}

// The translators recurse once per tree level; trees may be about 10,000 levels high.
constexpr size_t kTranslationStack = size_t{64} << 20;

Result<std::string> generate_on_this_stack(const StmtList& program) {
    CodeGen cg;
    std::vector<const FuncDecl*> functions;
    StmtList main_stmts;
    // The first template declaration or import, in program order, ends the scan; any classes added
    // before it are dropped along with `cg`.
    for (const StmtPtr& stmt : program) {
        switch (stmt->kind) {
            case StmtKind::FuncDecl: functions.push_back(&stmt->as<FuncDecl>()); break;
            case StmtKind::ClassDecl: add_class(cg, stmt->as<ClassDecl>()); break;
            case StmtKind::TemplateDecl:
                return fail("kestrin native derlemede henüz desteklenmiyor (yorumlayıcı ile çalıştırın)");
            case StmtKind::Import:
                return fail("import native derlemede henüz desteklenmiyor (yorumlayıcı ile çalıştırın)");
            default: main_stmts.push_back(stmt); break;
        }
    }
    return write_c_program(cg, functions, main_stmts);
}

}  // namespace

Result<std::string> generate_c_program(const StmtList& program) {
    // Starts as a failure so `result` holds a value before the lambda, which captures it by
    // reference, assigns the real outcome.
    Result<std::string> result = fail("");
    run_on_large_stack(kTranslationStack, [&] { result = generate_on_this_stack(program); });
    return result;
}

}  // namespace kestrin::native
