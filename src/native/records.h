// The records the back end passes between its scan, its translators and its writer:
// the classes of the program (`CodeGen`) and the context of the C function being
// written (`EmitCtx`). They point into the program being translated, which outlives
// one generation.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ast/ast.h"

namespace kestrin::native {

// Script names ordered by their UTF-8 bytes, each held once.
using NameSet = std::set<std::string>;

struct FieldInfo {
    std::string name;
    const Expr* init = nullptr;  // null: the field starts as null
};

struct MethodInfo {
    std::string name;
    std::vector<std::string> params;
    const StmtList* body = nullptr;
};

struct ClassInfo {
    std::string name;
    std::vector<FieldInfo> fields;
    std::vector<MethodInfo> methods;
    size_t id = 0;  // position among the top-level classes; the class number in C
    bool is_model = false;
};

struct CodeGen {
    std::vector<ClassInfo> classes;  // declaration order; index == id
    // Class name to id; a later class of the same name replaces the earlier entry.
    std::map<std::string, size_t> class_ids;
};

// How names are read and written inside the C function being translated.
struct EmitCtx {
    NameSet fields;          // field names of the method's class; empty outside methods
    NameSet locals;          // script names that are C locals or parameters here
    bool is_model = false;   // the method belongs to a model class
    bool in_method = false;  // `this` is `self`
    bool in_main = false;    // a `return` ends the program with exit code 0; elsewhere
                             // it ends a counted call (ks_leave)
};

}  // namespace kestrin::native
