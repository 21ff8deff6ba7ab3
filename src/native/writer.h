// Writes the whole C file of a compiled script: the prelude, the class-name
// function, prototypes, the script's functions, each class's methods and
// constructor, the method dispatcher `ks_invoke` and `main`.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ast/ast.h"
#include "native/records.h"
#include "support/result.h"

namespace kestrin::native {

// Methods and constructors receive their arguments through arrays of this many
// slots; further arguments are dropped and further parameters receive null.
constexpr size_t kArgSlots = 16;

Result<std::string> write_c_program(const CodeGen& cg, const std::vector<const FuncDecl*>& functions,
                                    const StmtList& main_stmts);

// The argument texts a method of `count` parameters is called with from the
// dispatcher's array ("a[0]", "a[1]" ...) and from a constructor's ("_a[0]" ...).
std::vector<std::string> dispatch_arg_list(size_t count);
std::vector<std::string> ctor_arg_list(size_t count);

}  // namespace kestrin::native
