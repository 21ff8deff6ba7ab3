#include "lexer/lexer.h"

#include <charconv>
#include <limits>
#include <system_error>

#include "support/char_class.h"
#include "support/utf8.h"

namespace kestrin {
namespace {

constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

struct Keyword {
    std::u32string_view word;
    TokenKind kind;
};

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

Result<std::vector<Token>> Lexer::tokenize() {
    std::vector<Token> tokens;
    for (;;) {
        // 1. Whitespace.
        while (!at_end() && is_white_space(current())) bump();
        // 2. End.
        if (at_end()) {
            Token eof;
            eof.kind = TokenKind::Eof;
            eof.line = line;
            eof.col = col;
            tokens.push_back(std::move(eof));
            return tokens;
        }
        // 3. Comments.
        if (current() == U'/' && has_next()) {
            if (next() == U'/') {
                while (!at_end() && current() != U'\n') bump();
                continue;
            }
            if (next() == U'*') {
                bump();
                bump();
                while (!at_end()) {
                    if (current() == U'*' && has_next() && next() == U'/') {
                        bump();
                        bump();
                        break;
                    }
                    bump();
                }
                continue;
            }
        }
        // 4. A token starts here.
        Token tok;
        tok.line = line;
        tok.col = col;
        char32_t c = current();
        auto single = [&](TokenKind k) {
            bump();
            tok.kind = k;
        };
        auto pair = [&](char32_t second, TokenKind two, TokenKind one) {
            if (has_next() && next() == second) {
                bump();
                bump();
                tok.kind = two;
                return true;
            }
            tok.kind = one;
            return false;
        };
        switch (c) {
            case U'(': single(TokenKind::LParen); break;
            case U')': single(TokenKind::RParen); break;
            case U'{': single(TokenKind::LBrace); break;
            case U'}': single(TokenKind::RBrace); break;
            case U'[': single(TokenKind::LBracket); break;
            case U']': single(TokenKind::RBracket); break;
            case U';': single(TokenKind::Semicolon); break;
            case U',': single(TokenKind::Comma); break;
            case U':': single(TokenKind::Colon); break;
            case U'?': single(TokenKind::Question); break;
            case U'+': single(TokenKind::Plus); break;
            case U'*': single(TokenKind::Star); break;
            case U'%': single(TokenKind::Percent); break;
            case U'/': single(TokenKind::Slash); break;
            case U'-':
                if (!pair(U'>', TokenKind::ThinArrow, TokenKind::Minus)) bump();
                break;
            case U'.':
                if (!pair(U'.', TokenKind::Range, TokenKind::Dot)) bump();
                break;
            case U'=':
                if (!pair(U'>', TokenKind::FatArrow, TokenKind::Assign) &&
                    !pair(U'=', TokenKind::Eq, TokenKind::Assign))
                    bump();
                break;
            case U'!':
                if (!pair(U'=', TokenKind::Ne, TokenKind::Not)) bump();
                break;
            case U'<':
                if (!pair(U'=', TokenKind::Le, TokenKind::Lt)) bump();
                break;
            case U'>':
                if (!pair(U'=', TokenKind::Ge, TokenKind::Gt) &&
                    !pair(U'>', TokenKind::Output, TokenKind::Gt))
                    bump();
                break;
            case U'&':
                if (!pair(U'&', TokenKind::And, TokenKind::And))
                    return fail("Beklenmeyen karakter '&' (satır " + std::to_string(line) + ", sütun " +
                                std::to_string(col) + "). Mantıksal VE için '&&' kullanın.");
                break;
            case U'|':
                if (!pair(U'|', TokenKind::Or, TokenKind::Or))
                    return fail("Beklenmeyen karakter '|' (satır " + std::to_string(line) + ", sütun " +
                                std::to_string(col) + "). Mantıksal VEYA için '||' kullanın.");
                break;
            case U'"':
            case U'\'':
                tok.kind = TokenKind::String;
                tok.text = read_string_literal(c);
                break;
            default:
                if (c == U'f' && has_next() && (next() == U'"' || next() == U'\'')) {
                    bump();  // the f
                    tok.kind = TokenKind::FString;
                    tok.text = read_string_literal(current());
                } else if (is_ascii_digit(c)) {
                    if (c == U'0' && has_next() && (next() == U'x' || next() == U'X')) {
                        bump();
                        bump();
                        uint64_t value = 0;
                        bool too_big = false;
                        while (!at_end() && hex_value(current()) >= 0) {
                            if (!too_big) {
                                value = value * 16 + static_cast<uint64_t>(hex_value(current()));
                                if (value > static_cast<uint64_t>(kI64Max)) too_big = true;
                            }
                            bump();
                        }
                        tok.kind = TokenKind::Int;
                        tok.int_value = too_big ? 0 : static_cast<int64_t>(value);
                    } else {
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
                        } else {
                            tok.kind = TokenKind::Int;
                            int64_t value = 0;
                            auto res = std::from_chars(text.data(), text.data() + text.size(), value);
                            tok.int_value = res.ec == std::errc() ? value : 0;
                        }
                    }
                } else if (is_ascii_letter(c) || c == U'_') {
                    size_t start = pos;
                    bump();
                    while (!at_end() && is_word_continue(current())) bump();
                    std::u32string_view word(chars.data() + start, pos - start);
                    tok.kind = TokenKind::Identifier;
                    if (word == U"true" || word == U"false") {
                        tok.kind = TokenKind::Bool;
                        tok.bool_value = word == U"true";
                    } else {
                        for (const Keyword& k : kKeywords)
                            if (k.word == word) {
                                tok.kind = k.kind;
                                break;
                            }
                    }
                    if (tok.kind == TokenKind::Identifier) tok.text = utf8::encode(word);
                } else {
                    std::string ch;
                    utf8::append(ch, c);
                    return fail("Beklenmeyen karakter '" + ch + "' (satır " + std::to_string(line) +
                                ", sütun " + std::to_string(col) + ")");
                }
        }
        tokens.push_back(std::move(tok));
    }
}

}  // namespace kestrin
