// The recursive-descent parser: the `Parser` record with its
// cursor, statements, declarations and the expression ladder.
//
// Bad input never exhausts the native stack: the parser counts its recursion depth
// (nested expressions, prefix operators, statements, blocks, elif chains, f-string
// pieces) and caps `Expr::height`; beyond either limit it fails with
// "Maksimum özyineleme derinliği aşıldı".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ast/ast.h"
#include "lexer/token.h"
#include "support/result.h"

namespace kestrin {

// Nested recursive-descent levels (statements and expressions together).
inline constexpr int kMaxParseDepth = 1000;
// The largest `Expr::height` the parser builds.
inline constexpr uint32_t kMaxExprHeight = 10000;

// Builds Expr::Binary {left, "+", right} with its height (used by the f-string
// algorithm). The caller checks the height cap.
ExprPtr make_plus(ExprPtr left, ExprPtr right);

class Parser {
public:
    // Adds an Eof token when `tokens` does not end with one.
    explicit Parser(std::vector<Token> tokens, int depth = 0);

    std::vector<Token> tokens;
    size_t pos = 0;
    int depth = 0;  // current recursion depth; nested f-string parsers start at the outer one

    // Cursor. Reads clamp to the last token (Eof).
    const Token& peek() const;
    const Token& peek_at(size_t n) const;
    bool check(TokenKind kind) const;
    void advance();
    Result<void> expect(TokenKind kind);
    void skip_semicolon();

    // Statements.
    Result<StmtList> parse_program();
    Result<StmtList> parse_block_body();
    Result<StmtPtr> parse_statement();
    Result<StmtPtr> parse_if_rest();
    Result<std::shared_ptr<If>> parse_condition_and_body();
    Result<StmtPtr> parse_loop();

    // Declarations.
    Result<StmtPtr> parse_let();
    Result<StmtPtr> parse_func_decl();
    Result<StmtPtr> parse_shorthand_decl();
    Result<std::vector<Param>> parse_params();
    Result<StmtPtr> parse_class_decl();
    Result<StmtPtr> parse_model();
    Result<StmtPtr> parse_model_property();
    Result<StmtPtr> finish_let(std::shared_ptr<Let> stmt);
    Result<StmtPtr> parse_template_decl();
    Result<Name> parse_keyword_and_name(TokenKind keyword, const char* missing);
    Result<std::vector<Param>> parse_signature();

    // Expressions, lowest precedence first.
    Result<ExprPtr> parse_expression();
    Result<ExprPtr> parse_ternary_or();
    Result<ExprPtr> parse_unary();
    Result<ExprPtr> parse_postfix();
    Result<ExprPtr> parse_primary();
    Result<std::vector<ExprPtr>> parse_call_args();

private:
    Result<ExprPtr> parse_binary(int min_level);  // levels 3 (&&) to 7 (* / %)
    Result<ExprPtr> parse_ternary_rest(ExprPtr cond);
    Result<ExprPtr> parse_postfix_member(ExprPtr object);
    Result<ExprPtr> parse_postfix_index(ExprPtr object);
    Result<ExprPtr> parse_postfix_call(ExprPtr callee);
    Result<ExprPtr> parse_postfix_template(ExprPtr name);
    Result<ExprPtr> parse_literal();
    Result<ExprPtr> parse_new();
    Result<ExprPtr> parse_parenthesized();
    Result<StmtPtr> parse_if();
    Result<StmtPtr> parse_while();
    Result<StmtPtr> parse_for();
    Result<StmtPtr> parse_try();
    Result<StmtPtr> parse_return();
    Result<StmtPtr> parse_import();
    Result<StmtPtr> parse_print();
    Result<StmtPtr> parse_expression_statement();
    bool is_shorthand_decl() const;
    Result<ExprPtr> parse_list_literal();
    Result<ExprPtr> parse_dict_literal();
    Result<ExprPtr> parse_fstring(const std::string& payload);
    Result<StmtList> parse_braced_block();  // expects '{', body, '}'
};

}  // namespace kestrin
