// Lexer: every rule and message, with positions.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/char_class.h"
#include "lexer/lexer.h"
#include "lexer/token.h"

namespace kestrin {
namespace {

// "Kind@line:col Kind@line:col ..." or "ERR: message".
std::string lex_with_positions(std::string_view src) {
    // Tokenizes with a fresh Lexer. On failure it returns "ERR: " plus the error, so a table row
    // can expect one string either way. Otherwise each token, the final Eof included, is joined
    // with its line and column, so "x = 1.5" ends with "Eof@1:8".
    Lexer lexer(src);
    auto r = lexer.tokenize();
    if (!r.ok()) return "ERR: " + r.error();
    std::string out;
    for (const Token& t : r.value()) {
        if (!out.empty()) out += ' ';
        out += token_debug_text(t) + "@" + std::to_string(t.line) + ":" + std::to_string(t.col);
    }
    return out;
}

// The debug texts only, without the final Eof.
std::string lex(std::string_view src) {
    // Works like lex_with_positions but without positions. The checks below make sure Eof comes
    // exactly once and last, so a lexer that emits it early or not at all fails here rather than
    // printing a short text.
    Lexer lexer(src);
    auto r = lexer.tokenize();
    if (!r.ok()) return "ERR: " + r.error();
    std::string out;
    const auto& toks = r.value();
    EXPECT_EQ(toks.back().kind, TokenKind::Eof);
    // Stops one short of the end so Eof is left out. For an empty or comment-only source the list
    // holds just Eof, and the result is the empty string the table expects.
    for (size_t i = 0; i + 1 < toks.size(); ++i) {
        EXPECT_NE(toks[i].kind, TokenKind::Eof);
        if (!out.empty()) out += ' ';
        out += token_debug_text(toks[i]);
    }
    return out;
}

// One table row: a source and the exact text lex should give for it.
struct Case {
    const char* src;
    const char* expected;
};

// Each Case in the table becomes its own parameterized test, so one failing row does not hide the
// others.
class LexerTable : public ::testing::TestWithParam<Case> {};

// The source is streamed on failure because the generated test names alone would not show which
// row broke.
TEST_P(LexerTable, Tokens) { EXPECT_EQ(lex(GetParam().src), GetParam().expected) << "source: " << GetParam().src; }

// Operators match at most two characters at a time, so ">>=" is Output then Assign and "..." is
// Range then Dot. A decimal or hex literal beyond the int64 range becomes Int(0) without an error;
// 9223372036854775808 is one past the largest value. A dot starts a fraction only before a digit,
// hence "1.x" and "1." keep Int(1). An unknown escape keeps its character, and an unclosed string
// ends at the end of input. Words start with an ASCII letter or underscore and may continue with
// other letters and numbers, so "ağaç" lexes but "çok" fails at column 1.
INSTANTIATE_TEST_SUITE_P(
    Rules, LexerTable,
    ::testing::Values(
        // Keywords and words.
        Case{"let func class if else while for return new this import elif in try catch kestrin",
             "Let Func Class If Else While For Return New This Import Elif In Try Catch Kestrin"},
        Case{"true false null", "Bool(true) Bool(false) Null"},
        Case{"and or not", "And Or Not"},
        Case{"True NULL If model loop mut var print",
             "Identifier(\"True\") Identifier(\"NULL\") Identifier(\"If\") Identifier(\"model\") "
             "Identifier(\"loop\") Identifier(\"mut\") Identifier(\"var\") Identifier(\"print\")"},
        Case{"_x x_1 letter iff", "Identifier(\"_x\") Identifier(\"x_1\") Identifier(\"letter\") Identifier(\"iff\")"},
        Case{"sayı s_öğrenci_2 x² ağaç", "Identifier(\"sayı\") Identifier(\"s_öğrenci_2\") Identifier(\"x²\") Identifier(\"ağaç\")"},
        Case{"x٣ aⅣ", "Identifier(\"x٣\") Identifier(\"aⅣ\")"},  // Nd and Nl continue a word
        Case{"if\"x\"", "If String(\"x\")"},
        // Operators, longest match of two.
        Case{"( ) { } [ ] ; , : ? + * % /",
             "LParen RParen LBrace RBrace LBracket RBracket Semicolon Comma Colon Question Plus Star Percent Slash"},
        Case{"- -> . .. = => == ! != < <= > >= >> && ||",
             "Minus ThinArrow Dot Range Assign FatArrow Eq Not Ne Lt Le Gt Ge Output And Or"},
        Case{">>=", "Output Assign"},
        Case{"=>=", "FatArrow Assign"},
        Case{"===", "Eq Assign"},
        Case{"!==", "Ne Assign"},
        Case{"...", "Range Dot"},
        Case{"<<", "Lt Lt"},
        Case{"->>", "ThinArrow Gt"},
        Case{"a-b", "Identifier(\"a\") Minus Identifier(\"b\")"},
        // Numbers.
        Case{"0 42 007", "Int(0) Int(42) Int(7)"},
        Case{"2.5 1.0 0.5", "Float(2.5) Float(1.0) Float(0.5)"},
        Case{"0x1F 0XfF", "Int(31) Int(255)"},
        Case{"0x", "Int(0)"},
        Case{"0xG", "Int(0) Identifier(\"G\")"},
        Case{"0x7FFFFFFFFFFFFFFF", "Int(9223372036854775807)"},
        Case{"0xffffffffffffffff", "Int(0)"},
        Case{"0x8000000000000000", "Int(0)"},
        Case{"9223372036854775807", "Int(9223372036854775807)"},
        Case{"9223372036854775808", "Int(0)"},
        Case{"1e5", "Int(1) Identifier(\"e5\")"},
        Case{"12px", "Int(12) Identifier(\"px\")"},
        Case{"1..5", "Int(1) Range Int(5)"},
        Case{"1.x", "Int(1) Dot Identifier(\"x\")"},
        Case{"1.2.3", "Float(1.2) Dot Int(3)"},
        Case{".5", "Dot Int(5)"},
        Case{"1.", "Int(1) Dot"},
        Case{"-7", "Minus Int(7)"},
        Case{"0.1 0.30000000000000004", "Float(0.1) Float(0.30000000000000004)"},
        Case{"10000000000000000.0 15000000000000000.0", "Float(1e16) Float(1.5e16)"},
        Case{"9999999999999998.0", "Float(9999999999999998.0)"},
        Case{"0.00001 0.0001 0.000123", "Float(1e-5) Float(0.0001) Float(0.000123)"},
        Case{"0.0", "Float(0.0)"},
        // Strings.
        Case{"\"abc\" 'abc'", "String(\"abc\") String(\"abc\")"},
        Case{"\"it's\" 'say \"hi\"'", "String(\"it's\") String(\"say \\\"hi\\\"\")"},
        Case{"'a\\qb'", "String(\"aqb\")"},
        Case{"\"\\n\\r\\t\\\\\\\"\\'\"", "String(\"\\n\\r\\t\\\\\\\"'\")"},
        Case{"\"\\0\\{\"", "String(\"0{\")"},
        Case{"\"abc", "String(\"abc\")"},
        Case{"\"abc\\", "String(\"abc\")"},
        Case{"\"a\nb\"", "String(\"a\\nb\")"},
        Case{"\"a\\\nb\"", "String(\"a\\nb\")"},
        Case{"\"\"", "String(\"\")"},
        Case{"\"ç\x7f\"", "String(\"ç\\u{7f}\")"},
        Case{"\"\xc2\xa0\xe2\x80\xa8\"", "String(\"\\u{a0}\\u{2028}\")"},
        Case{"\"\x01\"", "String(\"\\u{1}\")"},
        // F-strings.
        Case{"f\"{x}\"", "FString(\"{x}\")"},
        Case{"f'x = {x}'", "FString(\"x = {x}\")"},
        Case{"f\"a\\\"b\"", "FString(\"a\\\"b\")"},
        Case{"f \"x\"", "Identifier(\"f\") String(\"x\")"},
        Case{"f", "Identifier(\"f\")"},
        Case{"fx\"a\"", "Identifier(\"fx\") String(\"a\")"},
        // Comments.
        Case{"a // comment\nb", "Identifier(\"a\") Identifier(\"b\")"},
        Case{"a /* x */ b", "Identifier(\"a\") Identifier(\"b\")"},
        Case{"/* a /* b */ c", "Identifier(\"c\")"},
        Case{"/*/ x", ""},
        Case{"/* unterminated", ""},
        Case{"// only", ""},
        Case{"a /", "Identifier(\"a\") Slash"},
        Case{"a / b", "Identifier(\"a\") Slash Identifier(\"b\")"},
        Case{"/**/x", "Identifier(\"x\")"},
        // Whitespace of every kind.
        Case{"a\xc2\x85" "b\xe3\x80\x80" "c\xe2\x80\xa9" "d", "Identifier(\"a\") Identifier(\"b\") Identifier(\"c\") Identifier(\"d\")"},
        Case{"\t\v\f\r\n", ""},
        // Errors.
        Case{"a & b", "ERR: Beklenmeyen karakter '&' (satır 1, sütun 3). Mantıksal VE için '&&' kullanın."},
        Case{"a &", "ERR: Beklenmeyen karakter '&' (satır 1, sütun 3). Mantıksal VE için '&&' kullanın."},
        Case{"x\n |y", "ERR: Beklenmeyen karakter '|' (satır 2, sütun 2). Mantıksal VEYA için '||' kullanın."},
        Case{"|", "ERR: Beklenmeyen karakter '|' (satır 1, sütun 1). Mantıksal VEYA için '||' kullanın."},
        Case{"x # note", "ERR: Beklenmeyen karakter '#' (satır 1, sütun 3)"},
        Case{"$", "ERR: Beklenmeyen karakter '$' (satır 1, sütun 1)"},
        Case{"@", "ERR: Beklenmeyen karakter '@' (satır 1, sütun 1)"},
        Case{"\\", "ERR: Beklenmeyen karakter '\\' (satır 1, sütun 1)"},
        Case{"^", "ERR: Beklenmeyen karakter '^' (satır 1, sütun 1)"},
        Case{"`", "ERR: Beklenmeyen karakter '`' (satır 1, sütun 1)"},
        Case{"~", "ERR: Beklenmeyen karakter '~' (satır 1, sütun 1)"},
        Case{"\x7f", "ERR: Beklenmeyen karakter '\x7f' (satır 1, sütun 1)"},
        Case{"a \x01", "ERR: Beklenmeyen karakter '\x01' (satır 1, sütun 3)"},
        Case{"çok", "ERR: Beklenmeyen karakter 'ç' (satır 1, sütun 1)"},
        Case{"ab ğ", "ERR: Beklenmeyen karakter 'ğ' (satır 1, sütun 4)"},
        Case{"\"ağaç\" ş", "ERR: Beklenmeyen karakter 'ş' (satır 1, sütun 8)"},
        Case{"1 ²", "ERR: Beklenmeyen karakter '²' (satır 1, sütun 3)"},
        Case{"\xef\xbb\xbf\xef\xbb\xbfx", "ERR: Beklenmeyen karakter '\xef\xbb\xbf' (satır 1, sütun 1)"}));

// A leading byte-order mark is skipped and takes no column, so x after it is still at 1:1. The
// table shows that a second mark is an error.
TEST(Lexer, EmptyAndBomOnly) {
    EXPECT_EQ(lex_with_positions(""), "Eof@1:1");
    EXPECT_EQ(lex_with_positions("\xef\xbb\xbf"), "Eof@1:1");
    EXPECT_EQ(lex_with_positions("\xef\xbb\xbfx"), "Identifier(\"x\")@1:1 Eof@1:2");
}

// Columns count code points, not bytes: in "ağaç x" the x sits at column 6 although ğ and ç take
// two bytes each. A tab counts as one column and "\r\n" is one line break. A lone "\r", like the
// separator in the a…b case, is white space that stays on the same line.
TEST(Lexer, Positions) {
    EXPECT_EQ(lex_with_positions("x = 1.5"), "Identifier(\"x\")@1:1 Assign@1:3 Float(1.5)@1:5 Eof@1:8");
    EXPECT_EQ(lex_with_positions("a\n"), "Identifier(\"a\")@1:1 Eof@2:1");
    EXPECT_EQ(lex_with_positions("a\r\n"), "Identifier(\"a\")@1:1 Eof@2:1");
    EXPECT_EQ(lex_with_positions("\tx"), "Identifier(\"x\")@1:2 Eof@1:3");
    // A token that spans lines keeps the position of its start. The next token's column counts
    // from the newline inside it, so c is at 2:4 after b, the closing quote and a space.
    EXPECT_EQ(lex_with_positions("\"a\nb\" c"), "String(\"a\\nb\")@1:1 Identifier(\"c\")@2:4 Eof@2:5");
    EXPECT_EQ(lex_with_positions("a\rb"), "Identifier(\"a\")@1:1 Identifier(\"b\")@1:3 Eof@1:4");
    EXPECT_EQ(lex_with_positions("ağaç x"), "Identifier(\"ağaç\")@1:1 Identifier(\"x\")@1:6 Eof@1:7");
    EXPECT_EQ(lex_with_positions("a\xe2\x80\xa8" "b"), "Identifier(\"a\")@1:1 Identifier(\"b\")@1:3 Eof@1:4");
    EXPECT_EQ(lex_with_positions("f'x' >= 2"), "FString(\"x\")@1:1 Ge@1:6 Int(2)@1:9 Eof@1:10");
    // Comments count lines too: c follows the block comment's second line at column 7, and e sits
    // just after the line comment's newline.
    EXPECT_EQ(lex_with_positions("/* a\n b */ c // d\n e"),
              "Identifier(\"c\")@2:7 Identifier(\"e\")@3:2 Eof@3:3");
    // An escaped newline inside a string keeps a newline and still advances the line count.
    EXPECT_EQ(lex_with_positions("'\\\n' x"), "String(\"\\n\")@1:1 Identifier(\"x\")@2:3 Eof@2:4");
    // The hex literal takes four columns, so Plus follows at column 5.
    EXPECT_EQ(lex_with_positions("0x1F+"), "Int(31)@1:1 Plus@1:5 Eof@1:6");
}

// Although True and False appear among the kind names, the words true and false lex as the single
// Bool kind, with the value carried in bool_value.
TEST(Lexer, KeywordsMakeNoTrueFalseKinds) {
    Lexer lexer("true false");
    auto r = lexer.tokenize();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value()[0].kind, TokenKind::Bool);
    EXPECT_TRUE(r.value()[0].bool_value);
    EXPECT_FALSE(r.value()[1].bool_value);
}

// Float literals saturate rather than fail. Four hundred nines before ".0" give infinity, and a
// fraction with four hundred zeros before its 1 gives 0.0, both without an error.
TEST(Lexer, FloatValues) {
    Lexer lexer("0.1 1.7976931348623157 " + std::string(400, '9') + ".0 0." + std::string(400, '0') + "1");
    auto r = lexer.tokenize();
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value()[0].float_value, 0.1);
    EXPECT_EQ(r.value()[1].float_value, 1.7976931348623157);
    EXPECT_TRUE(std::isinf(r.value()[2].float_value));
    EXPECT_EQ(r.value()[3].float_value, 0.0);
}

// Overflow depends on the value, not the digit count. A hundred f's exceed sixteen hex digits and
// give 0, while leading zeros are harmless, so a hundred zeros before 1 still give Int(1).
TEST(Lexer, LongDigitRunIsZero) {
    EXPECT_EQ(lex(std::string(100, '9')), "Int(0)");
    EXPECT_EQ(lex("0x" + std::string(100, 'f')), "Int(0)");
    EXPECT_EQ(lex("0x" + std::string(100, '0') + "1"), "Int(1)");
}

// The names must follow the enum's declaration order, because the loop casts each index to a
// TokenKind. The table holds 56 names, and pinning Identifier at 54 and Eof at 55 makes any kind
// added or moved show up here.
TEST(TokenDebug, KindNamesInOrder) {
    const char* expected[] = {
        "Int", "Float", "String", "FString", "Bool", "Null", "Let", "Func", "Class", "If", "Else",
        "While", "For", "Return", "New", "This", "True", "False", "Import", "Elif", "In", "Try",
        "Catch", "Kestrin", "Output", "Question", "Range", "FatArrow", "ThinArrow", "Plus", "Minus",
        "Star", "Slash", "Percent", "Assign", "Eq", "Ne", "Lt", "Le", "Gt", "Ge", "And", "Or", "Not",
        "LParen", "RParen", "LBrace", "RBrace", "LBracket", "RBracket", "Semicolon", "Comma", "Dot",
        "Colon", "Identifier", "Eof"};
    for (int i = 0; i < kTokenKindCount; ++i)
        EXPECT_STREQ(token_kind_name(static_cast<TokenKind>(i)), expected[i]) << i;
    EXPECT_EQ(static_cast<int>(TokenKind::Identifier), 54);
    EXPECT_EQ(static_cast<int>(TokenKind::Eof), 55);
}

TEST(TokenDebug, Payloads) {
    Token t;
    t.kind = TokenKind::Int;
    t.int_value = -7;
    EXPECT_EQ(token_debug_text(t), "Int(-7)");
    t.kind = TokenKind::Bool;
    t.bool_value = false;
    EXPECT_EQ(token_debug_text(t), "Bool(false)");
    t.kind = TokenKind::Identifier;
    t.text = "name";
    EXPECT_EQ(token_debug_text(t), "Identifier(\"name\")");
    t.kind = TokenKind::String;
    // The length argument keeps the embedded NUL, which a plain C-string constructor would cut
    // off; the debug text shows it as \0.
    t.text = std::string("a\0b", 3);
    EXPECT_EQ(token_debug_text(t), "String(\"a\\0b\")");
    t.text = "Türkçe ğüşıöç 'q'";
    EXPECT_EQ(token_debug_text(t), "String(\"Türkçe ğüşıöç 'q'\")");
    t.text = "\xe2\x80\x8b\xee\x80\x80";  // U+200B (Cf), U+E000 (Co)
    EXPECT_EQ(token_debug_text(t), "String(\"\\u{200b}\\u{e000}\")");
    t.kind = TokenKind::FString;
    t.text = "x = {x}";
    EXPECT_EQ(token_debug_text(t), "FString(\"x = {x}\")");
    t.kind = TokenKind::Null;
    EXPECT_EQ(token_debug_text(t), "Null");
    t.kind = TokenKind::Kestrin;
    EXPECT_EQ(token_debug_text(t), "Kestrin");
}

// Floats print in their shortest round-tripping form and always read as floats, with ".0" or an
// exponent. Exponent form starts at 1e16 and below 0.0001, so 1e15 is written out in full while
// 1e-5 is not. The exponent has no plus sign or padding, and the sign of -0.0 survives.
TEST(TokenDebug, Floats) {
    EXPECT_EQ(float_debug_text(2.5), "2.5");
    EXPECT_EQ(float_debug_text(1.0), "1.0");
    EXPECT_EQ(float_debug_text(0.0), "0.0");
    EXPECT_EQ(float_debug_text(-0.0), "-0.0");
    EXPECT_EQ(float_debug_text(1e16), "1e16");
    EXPECT_EQ(float_debug_text(1.5e16), "1.5e16");
    EXPECT_EQ(float_debug_text(1e-5), "1e-5");
    EXPECT_EQ(float_debug_text(1.25e-7), "1.25e-7");
    EXPECT_EQ(float_debug_text(0.0001), "0.0001");
    EXPECT_EQ(float_debug_text(123456.789), "123456.789");
    EXPECT_EQ(float_debug_text(1e15), "1000000000000000.0");
    EXPECT_EQ(float_debug_text(-2.5), "-2.5");
    EXPECT_EQ(float_debug_text(1.7976931348623157e308), "1.7976931348623157e308");
    EXPECT_EQ(float_debug_text(5e-324), "5e-324");
    EXPECT_EQ(float_debug_text(std::numeric_limits<double>::infinity()), "inf");
    EXPECT_EQ(float_debug_text(-std::numeric_limits<double>::infinity()), "-inf");
    EXPECT_EQ(float_debug_text(std::nan("")), "NaN");
}

// White space covers the ASCII controls from tab to carriage return, space and the Unicode space
// separators, but not 0x200B or 0xFEFF.
TEST(CharClass, Classes) {
    for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x200A, 0x2028,
                       0x2029, 0x202F, 0x205F, 0x3000})
        EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    for (char32_t c : {0x00, 0x08, 0x0E, 0x1F, 0x7F, 0x200B, 0xFEFF, 0x61})
        EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    EXPECT_TRUE(is_alphabetic(U'ğ'));
    EXPECT_TRUE(is_alphabetic(U'Z'));
    EXPECT_FALSE(is_alphabetic(U'1'));
    // is_numeric accepts the other number categories as well as decimal digits, which is what lets
    // x² and aⅣ stay single identifiers in the table.
    EXPECT_TRUE(is_numeric(U'7'));
    EXPECT_TRUE(is_numeric(U'²'));   // No
    EXPECT_TRUE(is_numeric(U'Ⅳ'));   // Nl
    EXPECT_TRUE(is_numeric(U'٣'));   // Nd
    EXPECT_FALSE(is_numeric(U'a'));
    // Underscore counts as continuing a word, as in x_1.
    EXPECT_TRUE(is_word_continue(U'_'));
}

}  // namespace
}  // namespace kestrin
