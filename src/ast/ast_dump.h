// A compact S-expression rendering of the syntax tree, for tests and debugging.
//
// Expressions: literals as written («1», «2.5», «"a\n"», «true», «null»), names bare,
// «(+ a b)» for every binary operator (op text), «(- a)» / «(! a)» for prefixes,
// «(= x v)», «(=. obj field v)», «(=[] obj index v)», «(call f args...)»,
// «(mcall obj m args...)», «(. obj field)», «([] obj index)», «(new C args...)»,
// «(? c t e)», «(list e...)», «(dict (k v)...)», «(tcall T args...)», «(tspread T x)».
//
// Statements: an expression statement is its expression; «(let x)», «(let x v)»,
// «(let x:T v)»; «(func f (a b:T) body...)»; «(class A (fields...) (methods...))» or
// «(model A ...)»; «(if c (then ...))» / «(if c (then ...) (else ...))»;
// «(while c body...)»; «(for init cond update body...)» with «_» for an absent part;
// «(for-in x xs body...)»; «(try (body...) (catch e body...))»;
// «(kestrin T (params) (field v)...)»; «(return)» / «(return v)»; «(import "p")».
// An empty name is written «""».
#pragma once

#include <string>

#include "ast/ast.h"

namespace kestrin {

std::string dump_expr(const Expr& e);
std::string dump_stmt(const Stmt& s);
// The statements joined by single spaces.
std::string dump_program(const StmtList& program);

}  // namespace kestrin
