// The Parser record and its cursor operations.
#include "parser/parser.h"

#include "parser/parser_internal.h"

namespace kestrin {

Parser::Parser(std::vector<Token> toks, int start_depth) : tokens(std::move(toks)), depth(start_depth) {
    if (tokens.empty() || tokens.back().kind != TokenKind::Eof) {
        Token eof;
        eof.kind = TokenKind::Eof;
        tokens.push_back(std::move(eof));
    }
}

// The constructor makes the last token an Eof, so reading past the end yields Eof again rather
// than running off the vector.
const Token& Parser::peek() const { return pos < tokens.size() ? tokens[pos] : tokens.back(); }

const Token& Parser::peek_at(size_t n) const {
    size_t i = pos + n;
    // The `i >= pos` test catches a `pos + n` that wrapped around, which also falls back to the
    // Eof.
    return i < tokens.size() && i >= pos ? tokens[i] : tokens.back();
}

bool Parser::check(TokenKind kind) const { return peek().kind == kind; }

void Parser::advance() {
    // pos stops at tokens.size(), one past the Eof, and never moves further.
    if (pos < tokens.size()) ++pos;
}

Result<void> Parser::expect(TokenKind kind) {
    if (pos < tokens.size()) {
        if (tokens[pos].kind == kind) {
            ++pos;
            return {};
        }
    } else if (tokens.back().kind == kind) {
        return {};
    }
    return fail(std::string("Expected ") + token_kind_name(kind) + ", got " + token_debug_text(peek()));
}

void Parser::skip_semicolon() {
    if (pos < tokens.size() && tokens[pos].kind == TokenKind::Semicolon) ++pos;
}

}  // namespace kestrin
