// The lexer: source text to tokens with line and column.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lexer/token.h"
#include "support/result.h"

namespace kestrin {

class Lexer {
public:
    // Drops one leading byte-order mark (EF BB BF) and decodes the rest.
    explicit Lexer(std::string_view utf8_text);

    // Lexes from `pos` to the end: the whole token vector ending in one Eof token, or
    // the first error message. Called once per lexer.
    Result<std::vector<Token>> tokenize();

    std::u32string chars;  // the source as Unicode scalar values
    size_t pos = 0;        // index of the next character
    uint64_t line = 1;
    uint64_t col = 1;

private:
    bool at_end() const { return pos >= chars.size(); }
    char32_t current() const { return pos < chars.size() ? chars[pos] : 0; }
    // The character after the current one, or 0 at the end (0 is tested together
    // with has_next where it matters).
    char32_t next() const { return pos + 1 < chars.size() ? chars[pos + 1] : 0; }
    bool has_next() const { return pos + 1 < chars.size(); }
    void bump();  // consumes the current character, counting lines and columns

    void skip_blanks_and_comments();
    void skip_block_comment();
    // One token from the current character on; its position is already set.
    Result<void> lex_token(Token& tok);
    // Reads one quoted literal; the cursor is on the opening quote `quote`.
    std::string read_string_literal(char32_t quote);
    Result<void> lex_operator(Token& tok);
    // Takes the current character and `second` as the token `two` when `second` follows.
    bool take_pair(char32_t second, TokenKind two, Token& tok);
    void take_single(TokenKind one, Token& tok);
    void lex_number(Token& tok);
    void lex_hex(Token& tok);
    void lex_decimal(Token& tok);
    void lex_word(Token& tok);
    // "(satır L, sütun C)" for the current position.
    std::string position_text() const;
};

}  // namespace kestrin
