/*
 * Lexes a source text and then runs the recursive-descent parser over the tokens. It can read
 * either a whole program or exactly one expression that must use up every token.
 */
#include "parser/parse.h"

#include "lexer/lexer.h"
#include "parser/parser_internal.h"

namespace kestrin {

Result<StmtList> parse_source(std::string_view utf8_text, SourceStage* failed_in) {
    if (failed_in) *failed_in = SourceStage::Lexing;
    Lexer lexer(utf8_text);
    KS_TRY(tokens, lexer.tokenize());
    // Reached only after lexing succeeded, so a failure past this point is reported as a parsing
    // failure.
    if (failed_in) *failed_in = SourceStage::Parsing;
    Parser parser(std::move(tokens));
    return parser.parse_program();
}

Result<ExprPtr> parse_expression_source(std::string_view utf8_text) {
    Lexer lexer(utf8_text);
    KS_TRY(tokens, lexer.tokenize());
    Parser parser(std::move(tokens));
    KS_TRY(expr, parser.parse_expression());
    // Only a failing expect is reached here; it yields the error for left-over tokens.
    if (!parser.check(TokenKind::Eof)) KS_CHECK(parser.expect(TokenKind::Eof));
    return expr;
}

}  // namespace kestrin
