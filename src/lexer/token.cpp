/*
 * Turns tokens into debug text: the kind's name from a table indexed by the enum value, followed
 * in parentheses by the payload for Int, Float, Bool, String, FString and Identifier. Floats and
 * strings have their own formatters, which write shortest round-trip digits and escaped quoted
 * text.
 */
#include "lexer/token.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "support/char_class.h"
#include "support/utf8.h"

namespace kestrin {

const char* token_kind_name(TokenKind kind) {
    static const char* const names[kTokenKindCount] = {
        "Int", "Float", "String", "FString", "Bool", "Null",
        "Let", "Func", "Class", "If", "Else", "While", "For", "Return", "New", "This", "True", "False",
        "Import", "Elif", "In", "Try", "Catch", "Kestrin",
        "Output", "Question", "Range", "FatArrow", "ThinArrow",
        "Plus", "Minus", "Star", "Slash", "Percent",
        "Assign", "Eq", "Ne", "Lt", "Le", "Gt", "Ge", "And", "Or", "Not",
        "LParen", "RParen", "LBrace", "RBrace", "LBracket", "RBracket",
        "Semicolon", "Comma", "Dot", "Colon",
        "Identifier", "Eof",
    };
    auto i = static_cast<unsigned>(kind);
    // A value outside the 56-entry table gives "?".
    return i < static_cast<unsigned>(kTokenKindCount) ? names[i] : "?";
}

std::string float_debug_text(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";

    // Shortest round-trip digits and decimal exponent, from the scientific form
    // "d.ddde[+-]XX".
    char buf[64];
    // Scientific form with no precision gives the shortest digits that read back as x, e.g. 2.5 as
    // "2.5e+00" and 100 as "1e+02".
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    std::string out;
    size_t i = 0;
    if (sci[0] == '-') {
        out.push_back('-');
        i = 1;
    }
    std::string digits;
    size_t e_at = sci.find('e');
    for (size_t k = i; k < e_at; ++k)
        if (sci[k] != '.') digits.push_back(sci[k]);
    int exp10 = std::stoi(sci.substr(e_at + 1));  // value = d.ddd * 10^exp10

    double mag = std::fabs(x);
    // Zero takes the plain branch and prints "0.0", or "-0.0" for negative zero.
    if ((mag != 0 && mag < 1e-4) || mag >= 1e16) {
        out.push_back(digits[0]);
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1, std::string::npos);
        }
        out.push_back('e');
        out += std::to_string(exp10);
        return out;
    }
    // Worked cases: 2.5 has digits "25" and point 1, giving "2.5"; 100 has digits "1" and point 3,
    // giving "100.0"; 0.001 has point -2, giving "0.001".
    int point = exp10 + 1;  // digits before the decimal point
    int n = static_cast<int>(digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<size_t>(-point), '0');
        out += digits;
    } else if (point >= n) {
        out += digits;
        out.append(static_cast<size_t>(point - n), '0');
        out += ".0";
    } else {
        out.append(digits, 0, static_cast<size_t>(point));
        out.push_back('.');
        out.append(digits, static_cast<size_t>(point), std::string::npos);
    }
    return out;
}

std::string string_debug_text(std::string_view text) {
    std::string out = "\"";
    size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = utf8::decode_next(text, pos);
        switch (c) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\t': out += "\\t"; break;
            case U'\r': out += "\\r"; break;
            case U'\n': out += "\\n"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (is_debug_printable(c)) {
                    utf8::append(out, c);
                } else {
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "\\u{%x}", static_cast<unsigned>(c));
                    out += hex;
                }
        }
    }
    out.push_back('"');
    return out;
}

std::string token_debug_text(const Token& t) {
    std::string out = token_kind_name(t.kind);
    // Kinds without a payload, such as keywords, operators and Eof, are the bare name.
    switch (t.kind) {
        case TokenKind::Int: out += "(" + std::to_string(t.int_value) + ")"; break;
        case TokenKind::Float: out += "(" + float_debug_text(t.float_value) + ")"; break;
        case TokenKind::Bool: out += t.bool_value ? "(true)" : "(false)"; break;
        case TokenKind::String:
        case TokenKind::FString:
        case TokenKind::Identifier: out += "(" + string_debug_text(t.text) + ")"; break;
        default: break;
    }
    return out;
}

}  // namespace kestrin
