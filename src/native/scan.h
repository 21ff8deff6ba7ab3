// The entry of the C back end: the scan that sorts a program's top level into
// functions, classes and the statements of `main`, then hands them to the writer.
#pragma once

#include <string>
#include <vector>

#include "ast/ast.h"
#include "native/records.h"
#include "support/result.h"

namespace kestrin::native {

// The whole text of one C program for `program`, or the first construct the back
// end refuses. The program is only read.
Result<std::string> generate_c_program(const StmtList& program);

// One record per `let` of a class's field part; other statements are skipped.
std::vector<FieldInfo> collect_class_fields(const StmtList& fields);
// One record per function declaration of a class's method part; others are skipped.
std::vector<MethodInfo> collect_class_methods(const StmtList& methods);
std::vector<std::string> param_names(const std::vector<Param>& params);

}  // namespace kestrin::native
