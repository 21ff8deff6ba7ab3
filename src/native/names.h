// C names of script things and C string literal contents.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"

namespace kestrin::native {

// ASCII letters and digits kept, every other character (the underscore too, and a
// non-ASCII character whatever its UTF-8 length) one underscore: sayı -> say_.
std::string c_ident(std::string_view name);

std::string c_var_name(std::string_view name);   // "v_" + c_ident
std::string c_func_name(std::string_view name);  // "fn_" + c_ident

// "void", or "Val v_a, Val v_b".
std::string c_param_list(const std::vector<Param>& params);
// ", Val v_a, Val v_b" (empty for none); follows "Val self" in method heads.
std::string c_param_tail(const std::vector<std::string>& param_names);

// `text` fit for the inside of a C string literal: tab, line feed, carriage return,
// double quote, backslash, NUL and the second of two question marks escaped, every
// other byte unchanged.
std::string c_escape_string(std::string_view text);

}  // namespace kestrin::native
