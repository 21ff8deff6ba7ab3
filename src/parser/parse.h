// The front end's one entry for the rest of the system.
#pragma once

#include <string_view>

#include "ast/ast.h"
#include "support/result.h"

namespace kestrin {

// Which step of reading a source text failed.
enum class SourceStage { Lexing, Parsing };

// Drops one leading byte-order mark, decodes, lexes and parses a whole program. Lexer
// and parser messages are returned unchanged; `failed_in`, when given, tells which of
// the two failed. `utf8_text` should be valid UTF-8 (invalid sequences are decoded as
// U+FFFD, which the lexer rejects outside literals).
Result<StmtList> parse_source(std::string_view utf8_text, SourceStage* failed_in = nullptr);

// Lexes and parses exactly one expression (the whole text must be that expression;
// left-over tokens fail with "Expected Eof, got ..."). For tests and tools.
Result<ExprPtr> parse_expression_source(std::string_view utf8_text);

}  // namespace kestrin
