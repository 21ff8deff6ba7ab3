// Translation of statements into lines of C, and the collection of the script names
// a C function must declare as locals.
#pragma once

#include <cstdint>
#include <string>

#include "ast/ast.h"
#include "native/records.h"
#include "support/result.h"

namespace kestrin::native {

// The C lines of `stmt` at indentation `depth` (four spaces each), each ending in a
// newline, or the message for a statement the back end does not translate.
Result<std::string> translate_stmt(const CodeGen& cg, const Stmt& stmt, unsigned depth,
                                   const EmitCtx& ctx);

// The C lines of every statement of `body` in order, at indentation `depth`; the
// first statement the back end does not translate ends the list with its message.
Result<std::string> translate_body(const CodeGen& cg, const StmtList& body, unsigned depth,
                                   const EmitCtx& ctx);

// Adds the names `stmt` introduces (lets, for-in variables, catch variables and the
// targets of plain assignment statements), nested bodies included.
void collect_stmt_locals(const Stmt& stmt, NameSet& locals);
// Adds the targets of a chain of plain assignments: a = b = 1 adds a and b.
void collect_assign_locals(const Expr& expr, NameSet& locals);

// How many for-in loops this process has numbered so far; the next loop gets this
// number. The counter is shared by every translation in the process.
uint64_t for_in_loops_numbered();

}  // namespace kestrin::native
