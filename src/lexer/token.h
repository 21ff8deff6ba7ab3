// Tokens: the 56 token kinds in their fixed order, the lexed token with its payload and
// position, and the debug text with which parser messages name a token.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrin {

// The order is fixed (the number is the kind's position).
enum class TokenKind : uint8_t {
    Int, Float, String, FString, Bool, Null,                                        // 0-5
    Let, Func, Class, If, Else, While, For, Return, New, This, True, False,           // 6-17
    Import, Elif, In, Try, Catch, Kestrin,                                            // 18-23
    Output, Question, Range, FatArrow, ThinArrow,                                     // 24-28
    Plus, Minus, Star, Slash, Percent,                                                // 29-33
    Assign, Eq, Ne, Lt, Le, Gt, Ge, And, Or, Not,                                     // 34-43
    LParen, RParen, LBrace, RBrace, LBracket, RBracket,                               // 44-49
    Semicolon, Comma, Dot, Colon,                                                     // 50-53
    Identifier, Eof,                                                                  // 54-55
};

inline constexpr int kTokenKindCount = 56;

// One lexed token. Only the payload field of the token's kind is meaningful:
// Int -> int_value, Float -> float_value, Bool -> bool_value,
// String / FString / Identifier -> text.
struct Token {
    TokenKind kind = TokenKind::Eof;
    int64_t int_value = 0;
    double float_value = 0;
    bool bool_value = false;
    std::string text;
    uint64_t line = 1;  // 1-based line of the first character
    uint64_t col = 1;   // 1-based column, counted in Unicode characters
};

// The kind's name exactly as in the table ("Int", "LParen", "Kestrin", ...).
const char* token_kind_name(TokenKind kind);

// The debug text of a token's kind with its payload:
// «Int(42)», «Float(1.0)», «String("a\"b")», «Bool(true)», «Identifier("x")», «RParen».
std::string token_debug_text(const Token& token);

// The payload forms, also used by the tree dump:
// shortest round-trip float with at least one fractional digit, exponent form when
// |x| >= 1e16 or 0 < |x| < 1e-4 («1.0», «2.5», «1e16», «1.5e16», «1e-5»).
std::string float_debug_text(double x);
// The text between double quotes with debug escapes («"a\tb"», «"\u{7f}"»).
std::string string_debug_text(std::string_view utf8_text);

}  // namespace kestrin
