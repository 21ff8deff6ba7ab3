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

    // Reads one quoted literal; the cursor is on the opening quote `quote`.
    std::string read_string_literal(char32_t quote);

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
};

}  // namespace kestrin
