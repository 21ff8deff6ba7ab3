/*
 * Turns decoded source text into tokens. The constructor strips a byte-order mark and decodes the
 * UTF-8; tokenize then loops, skipping blanks and comments, stamping each token with the position
 * of its first character and dispatching on that character to the string, number, word or operator
 * readers. Every reader advances through bump, which keeps line and column in step with pos.
 * Oversized numbers and unterminated strings or comments never fail; only characters lex_operator
 * does not know end lexing with an error.
 */
#include "lexer/lexer.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "support/char_class.h"
#include "support/utf8.h"

namespace kestrin {
namespace {

constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();

// Token starts are tested in ASCII only; Unicode letters and digits may only continue a word after
// an ASCII letter or '_'.
bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct Keyword {
    std::u32string_view word;
    TokenKind kind;
};

// Searched linearly by lex_word; the words and, or and not give the same kinds as &&, || and !.
constexpr Keyword kKeywords[] = {
    {U"let", TokenKind::Let},       {U"func", TokenKind::Func},     {U"class", TokenKind::Class},
    {U"if", TokenKind::If},         {U"else", TokenKind::Else},     {U"while", TokenKind::While},
    {U"for", TokenKind::For},       {U"return", TokenKind::Return}, {U"new", TokenKind::New},
    {U"this", TokenKind::This},     {U"import", TokenKind::Import}, {U"elif", TokenKind::Elif},
    {U"in", TokenKind::In},         {U"try", TokenKind::Try},       {U"catch", TokenKind::Catch},
    {U"kestrin", TokenKind::Kestrin}, {U"null", TokenKind::Null},   {U"and", TokenKind::And},
    {U"or", TokenKind::Or},         {U"not", TokenKind::Not},
};

// The decimal text is all ASCII digits with at most one '.', so it always parses.
double read_decimal_float(const std::string& text) {
    double value = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only the integer part decides the direction: a nonzero digit before the '.' means overflow,
    // so a 400-digit integer part gives infinity, while "0." followed by 400 zeros and a 1 gives
    // 0.0.
    if (res.ec == std::errc::result_out_of_range) {
        // Too large for a finite float, or so small that it rounds to zero.
        bool big = false;
        for (char ch : text) {
            if (ch == '.') break;
            if (ch != '0') { big = true; break; }
        }
        return big ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
}

}  // namespace

Lexer::Lexer(std::string_view text) {
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        text.remove_prefix(3);
    chars = utf8::decode(text);
}

void Lexer::bump() {
    // At the end bump does nothing; a newline starts the next line at column 1, and every other
    // code point adds one column.
    if (pos >= chars.size()) return;
    if (chars[pos] == U'\n') {
        ++line;
        col = 1;
    } else {
        ++col;
    }
    ++pos;
}

std::string Lexer::read_string_literal(char32_t quote) {
    bump();  // the opening quote
    std::string out;
    // An unterminated literal is not an error: the loop stops at the end of the text and returns
    // what was read.
    while (!at_end()) {
        char32_t c = current();
        if (c == quote) {
            bump();
            break;
        }
        if (c == U'\\') {
            bump();
            if (at_end()) break;  // a trailing backslash is dropped
            char32_t e = current();
            bump();
            // Only n, r and t have special meanings; any other escaped character stands for
            // itself, so \q gives q.
            switch (e) {
                case U'n': out.push_back('\n'); break;
                case U'r': out.push_back('\r'); break;
                case U't': out.push_back('\t'); break;
                default: utf8::append(out, e); break;  // \\ \" \' and every other character
            }
            continue;
        }
        utf8::append(out, c);
        bump();
    }
    return out;
}

// The per-token steps are separate functions for reading, and one loop for the
// processor: they are inlined into it.
#define KS_LEX_INLINE [[gnu::always_inline]] inline

Result<std::vector<Token>> Lexer::tokenize() {
    std::vector<Token> tokens;
    for (;;) {
        // Blanks and comments are skipped before the position is taken, so a token points at its
        // first character and the Eof token at the end of the text.
        skip_blanks_and_comments();
        Token tok;
        tok.line = line;
        tok.col = col;
        if (at_end()) {
            tok.kind = TokenKind::Eof;
            tokens.push_back(std::move(tok));
            return tokens;
        }
        KS_CHECK(lex_token(tok));
        tokens.push_back(std::move(tok));
    }
}

KS_LEX_INLINE void Lexer::skip_blanks_and_comments() {
    for (;;) {
        while (!at_end() && is_white_space(current())) bump();
        // At the end current() is 0, which is never '/', so the loop ends there too; a '/' that
        // ends the text is left for lex_operator as Slash.
        if (current() != U'/' || !has_next()) return;
        if (next() == U'/') {
            while (!at_end() && current() != U'\n') bump();
        } else if (next() == U'*') {
            skip_block_comment();
        } else {
            return;
        }
    }
}

// An unterminated block comment runs to the end of the text.
void Lexer::skip_block_comment() {
    bump();
    bump();
    while (!at_end()) {
        if (current() == U'*' && has_next() && next() == U'/') {
            bump();
            bump();
            return;
        }
        bump();
    }
}

KS_LEX_INLINE Result<void> Lexer::lex_token(Token& tok) {
    char32_t c = current();
    if (c == U'"' || c == U'\'') {
        tok.kind = TokenKind::String;
        tok.text = read_string_literal(c);
    } else if (c == U'f' && has_next() && (next() == U'"' || next() == U'\'')) {
        bump();  // the f
        tok.kind = TokenKind::FString;
        tok.text = read_string_literal(current());
    } else if (is_ascii_digit(c)) {
        lex_number(tok);
    } else if (is_ascii_letter(c) || c == U'_') {
        lex_word(tok);
    } else {
        return lex_operator(tok);
    }
    return {};
}

std::string Lexer::position_text() const {
    return "(satır " + std::to_string(line) + ", sütun " + std::to_string(col) + ")";
}

KS_LEX_INLINE bool Lexer::take_pair(char32_t second, TokenKind two, Token& tok) {
    if (!has_next() || next() != second) return false;
    bump();
    bump();
    tok.kind = two;
    return true;
}

KS_LEX_INLINE void Lexer::take_single(TokenKind one, Token& tok) {
    bump();
    tok.kind = one;
}

KS_LEX_INLINE Result<void> Lexer::lex_operator(Token& tok) {
    // A '/' reaching this switch is division: comment openers were already taken by
    // skip_blanks_and_comments.
    switch (current()) {
        case U'(': take_single(TokenKind::LParen, tok); break;
        case U')': take_single(TokenKind::RParen, tok); break;
        case U'{': take_single(TokenKind::LBrace, tok); break;
        case U'}': take_single(TokenKind::RBrace, tok); break;
        case U'[': take_single(TokenKind::LBracket, tok); break;
        case U']': take_single(TokenKind::RBracket, tok); break;
        case U';': take_single(TokenKind::Semicolon, tok); break;
        case U',': take_single(TokenKind::Comma, tok); break;
        case U':': take_single(TokenKind::Colon, tok); break;
        case U'?': take_single(TokenKind::Question, tok); break;
        case U'+': take_single(TokenKind::Plus, tok); break;
        case U'*': take_single(TokenKind::Star, tok); break;
        case U'%': take_single(TokenKind::Percent, tok); break;
        case U'/': take_single(TokenKind::Slash, tok); break;
        case U'-':
            if (!take_pair(U'>', TokenKind::ThinArrow, tok)) take_single(TokenKind::Minus, tok);
            break;
        case U'.':
            if (!take_pair(U'.', TokenKind::Range, tok)) take_single(TokenKind::Dot, tok);
            break;
        case U'=':
            // "=>" is tried before "=="; each take_pair needs a different second character, so at
            // most one matches, and a lone '=' is Assign.
            if (!take_pair(U'>', TokenKind::FatArrow, tok) && !take_pair(U'=', TokenKind::Eq, tok))
                take_single(TokenKind::Assign, tok);
            break;
        case U'!':
            if (!take_pair(U'=', TokenKind::Ne, tok)) take_single(TokenKind::Not, tok);
            break;
        case U'<':
            if (!take_pair(U'=', TokenKind::Le, tok)) take_single(TokenKind::Lt, tok);
            break;
        case U'>':
            if (!take_pair(U'=', TokenKind::Ge, tok) && !take_pair(U'>', TokenKind::Output, tok))
                take_single(TokenKind::Gt, tok);
            break;
        case U'&':
            // A single '&' or '|' is an error naming the position of that character, since
            // take_pair consumed nothing.
            if (!take_pair(U'&', TokenKind::And, tok))
                return fail("Beklenmeyen karakter '&' " + position_text() + ". Mantıksal VE için '&&' kullanın.");
            break;
        case U'|':
            if (!take_pair(U'|', TokenKind::Or, tok))
                return fail("Beklenmeyen karakter '|' " + position_text() + ". Mantıksal VEYA için '||' kullanın.");
            break;
        default: {
            // The message shows the offending code point encoded back to UTF-8, at its own
            // position since nothing was consumed.
            std::string ch;
            utf8::append(ch, current());
            return fail("Beklenmeyen karakter '" + ch + "' " + position_text());
        }
    }
    return {};
}

KS_LEX_INLINE void Lexer::lex_number(Token& tok) {
    // Only a leading 0 followed by x or X selects hexadecimal; "0x" with no digits after it gives
    // Int 0.
    if (current() == U'0' && has_next() && (next() == U'x' || next() == U'X')) lex_hex(tok);
    else lex_decimal(tok);
}

// «0x» and hexadecimal digits; a value beyond the signed 64-bit range gives 0.
void Lexer::lex_hex(Token& tok) {
    bump();
    bump();
    uint64_t value = 0;
    bool too_big = false;
    // Digits are consumed while hex_value gives a non-negative value; once the value passes
    // kI64Max, further digits are still consumed but no longer added.
    while (!at_end() && hex_value(current()) >= 0) {
        if (!too_big) {
            value = value * 16 + static_cast<uint64_t>(hex_value(current()));
            if (value > static_cast<uint64_t>(kI64Max)) too_big = true;
        }
        bump();
    }
    tok.kind = TokenKind::Int;
    tok.int_value = too_big ? 0 : static_cast<int64_t>(value);
}

// Digits with at most one '.' that a digit follows; an integer beyond the signed
// 64-bit range gives 0.
KS_LEX_INLINE void Lexer::lex_decimal(Token& tok) {
    std::string text;
    bool seen_dot = false;
    while (!at_end()) {
        char32_t d = current();
        if (is_ascii_digit(d)) {
            text.push_back(static_cast<char>(d));
            bump();
        } else if (d == U'.' && !seen_dot && has_next() && is_ascii_digit(next())) {
            seen_dot = true;
            text.push_back('.');
            bump();
        } else {
            break;
        }
    }
    if (seen_dot) {
        tok.kind = TokenKind::Float;
        tok.float_value = read_decimal_float(text);
        return;
    }
    tok.kind = TokenKind::Int;
    int64_t value = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    // The text is nonempty ASCII digits here, so from_chars fails only on overflow;
    // "9223372036854775808" gives 0.
    tok.int_value = res.ec == std::errc() ? value : 0;
}

// A name, a keyword, or true / false.
KS_LEX_INLINE void Lexer::lex_word(Token& tok) {
    size_t start = pos;
    // The first character was already checked by lex_token as an ASCII letter or '_'; later
    // characters may be any Unicode letter or number.
    bump();
    while (!at_end() && is_word_continue(current())) bump();
    std::u32string_view word(chars.data() + start, pos - start);
    // true and false become the Bool kind with the value in bool_value, not the True and False
    // kinds.
    if (word == U"true" || word == U"false") {
        tok.kind = TokenKind::Bool;
        tok.bool_value = word == U"true";
        return;
    }
    for (const Keyword& k : kKeywords) {
        if (k.word == word) {
            tok.kind = k.kind;
            return;
        }
    }
    tok.kind = TokenKind::Identifier;
    tok.text = utf8::encode(word);
}

}  // namespace kestrin
