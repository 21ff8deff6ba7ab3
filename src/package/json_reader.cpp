/*
 * Implements the cursor-based JSON reader: one byte offset into the text advances as each token is
 * taken, with peek skipping white space first and current not. A container is either read in full
 * by read_value, which recurses and counts its depth against kMaxDepth, or passed over by
 * skip_value, which keeps its own stack and builds nothing. A caller walking a container itself
 * takes the opening bracket with enter_container, drives next_element or next_key plus read_colon
 * between values, and takes the closing bracket with leave_container. Numbers are first scanned
 * for syntax, then converted to an exact integer when one fits, otherwise to a double.
 */
#include "package/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>

#include "support/char_class.h"
#include "support/utf8.h"

namespace kestrin::json {
namespace {

// Exactly the four white space characters JSON allows; form feed, vertical tab and other spacing
// are not skipped and are refused where they appear.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// UTF-16 surrogate halves: a leading one (D800–DBFF) must be followed by a trailing one
// (DC00–DFFF) to stand for one character.
bool is_leading_surrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_trailing_surrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// strtod in the "C" locale, whatever locale the process has set, so "." is always the
// decimal point.
double parse_double(std::string_view token) {
    // Made once, on the first call, and kept for the life of the process; it does not follow the
    // process's current locale.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    // strtod_l needs a NUL-terminated text, and the token is a view into the larger document that
    // need not end in NUL, so it is copied.
    std::string text(token);
    return strtod_l(text.c_str(), nullptr, c_locale);
}

// Shortest text that reads back as `d`, without an exponent, always with a decimal
// point: 100.0, 1.5, 0.001.
std::string float_text(double d) {
    // Large enough for fixed notation of any double: 1e308 takes 309 digits, and 5e-324 takes 326
    // characters.
    char buf[400];
    auto end = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::fixed).ptr;
    std::string text(buf, end);
    // For a whole number to_chars gives no fraction, so 100.0 comes out as "100" and becomes
    // "100.0", marking it as a float in messages.
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

// Text for type errors, such as "integer `5`" or "floating point `1.5`".
std::string describe_number(const Number& n) {
    if (auto u = std::get_if<uint64_t>(&n)) return "integer `" + std::to_string(*u) + "`";
    if (auto i = std::get_if<int64_t>(&n)) return "integer `" + std::to_string(*i) + "`";
    return "floating point `" + float_text(std::get<double>(n)) + "`";
}

// Only quotes and backslashes are escaped, so a"b is shown as "a\"b"; control and other characters
// pass as they are.
std::string describe_string(std::string_view s) {
    std::string out = "string \"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

// Unlike peek, does not skip white space, so it is used inside tokens, where white space is not
// allowed.
std::optional<char> Reader::current() const {
    if (pos_ >= text_.size()) return std::nullopt;
    return text_[pos_];
}

std::optional<char> Reader::peek() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    return current();
}

Error Reader::error_at(size_t offset, std::string_view description) const {
    size_t line = 1, column = 1;
    // Counts from the start of the text on every call and stops at its end, so an offset past the
    // end is placed just after the last character. Only '\n' starts a line; a '\r' counts as a
    // column.
    for (size_t i = 0; i < offset && i < text_.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text_[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {  // count a character at its first byte only
            ++column;
        }
    }
    return fail(std::string(description) + " at line " + std::to_string(line) + " column " +
                std::to_string(column));
}

Error Reader::type_error(std::string_view expected) {
    // Skips white space first, so the error points at the value's first character and not at the
    // spacing before it.
    peek();
    size_t start = pos_;
    KS_TRY(found, describe_value());
    return error_at(start, "invalid type: " + found + ", expected " + std::string(expected));
}

Result<void> Reader::enter_container() {
    // depth_ counts the containers already open; with kMaxDepth 128, opening one while 127 are
    // open gives 128 >= 128 and is refused. The bracket is not taken on failure, so the error
    // points at it.
    if (depth_ + 1 >= kMaxDepth) return error_here("recursion limit exceeded");
    ++depth_;
    ++pos_;
    return {};
}

// Expects the cursor on the closing bracket, which next_element and next_key only peek at.
void Reader::leave_container() {
    --depth_;
    ++pos_;
}

Result<bool> Reader::next_element(bool first) {
    auto c = peek();
    if (!c) return error_here("EOF while parsing a list");
    if (*c == ']') return false;
    // The first element needs no comma, so "[,1]" passes here and the comma is then refused by the
    // value reader as "expected value".
    if (first) return true;
    if (*c != ',') return error_here("expected `,` or `]`");
    ++pos_;
    c = peek();
    if (!c) return error_here("EOF while parsing a value");
    // "[1,]" is refused at the "]".
    if (*c == ']') return error_here("trailing comma");
    return true;
}

Result<std::optional<Key>> Reader::next_key(bool first) {
    auto c = peek();
    if (!c) return error_here("EOF while parsing an object");
    if (*c == '}') return std::optional<Key>{};
    if (!first) {
        if (*c != ',') return error_here("expected `,` or `}`");
        ++pos_;
        c = peek();
        if (!c) return error_here("EOF while parsing a value");
        if (*c == '}') return error_here("trailing comma");
    }
    if (*c != '"') return error_here("key must be a string");
    // The offset of the key's opening quote, which callers use to place messages such as a
    // duplicate field.
    size_t offset = pos_;
    KS_TRY(text, read_string());
    return std::optional<Key>{Key{std::move(text), offset}};
}

Result<void> Reader::read_colon() {
    auto c = peek();
    if (!c) return error_here("EOF while parsing an object");
    if (*c != ':') return error_here("expected `:`");
    ++pos_;
    return {};
}

Result<void> Reader::close_fixed_array() {
    auto c = peek();
    if (!c) return error_here("EOF while parsing a list");
    // With nothing more than expected, "]" closes the array and the nesting level drops.
    if (*c == ']') {
        leave_container();
        return {};
    }
    size_t extra = pos_;
    if (*c == ',') {
        ++pos_;
        if (peek() == ']') return error_here("trailing comma");
    }
    // An extra element is reported at the comma before it: for a fixed length of one, "[1,2]"
    // fails at the ",". "[1,]" fails at the "]" as a trailing comma instead.
    return error_at(extra, "trailing characters");
}

Result<void> Reader::read_literal(std::string_view word) {
    // Compares byte by byte, so "nul" at the end of the text is an EOF error and "nulx" fails at
    // the "x".
    for (char expected : word) {
        auto c = current();
        if (!c) return error_here("EOF while parsing a value");
        if (*c != expected) return error_here("expected ident");
        ++pos_;
    }
    return {};
}

Result<bool> Reader::read_null_if_next() {
    // At the end of the text the empty optional differs from 'n', so the result is false and the
    // caller's next read reports the EOF.
    if (peek() != 'n') return false;
    KS_CHECK(read_literal("null"));
    return true;
}

Result<uint32_t> Reader::read_hex4() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        auto c = current();
        if (!c) return error_here("EOF while parsing a string");
        int digit = hex_value(static_cast<unsigned char>(*c));
        // hex_value gives a negative number for a character that is not a hex digit; the error
        // points at that character.
        if (digit < 0) return error_here("invalid escape");
        // Digits accumulate most significant first: "00e9" gives 0xE9.
        value = value * 16 + static_cast<uint32_t>(digit);
        ++pos_;
    }
    return value;
}

// Reads the escape at the backslash under the cursor. Characters outside the Basic
// Multilingual Plane come as a leading and a trailing surrogate escape; an unpaired
// surrogate has no character to stand for and is refused.
Result<void> Reader::read_escape(std::string& out) {
    // The backslash's offset, used to place surrogate errors at the start of the escape.
    size_t start = pos_++;
    auto c = current();
    if (!c) return error_here("EOF while parsing a string");
    ++pos_;
    switch (*c) {
        case '"': out += '"'; return {};
        case '\\': out += '\\'; return {};
        case '/': out += '/'; return {};
        case 'b': out += '\b'; return {};
        case 'f': out += '\f'; return {};
        case 'n': out += '\n'; return {};
        case 'r': out += '\r'; return {};
        case 't': out += '\t'; return {};
        case 'u': break;
        // Steps back so the error points at the unknown escape letter, not past it.
        default: --pos_; return error_here("invalid escape");
    }
    KS_TRY(code, read_hex4());
    // A trailing half with no leading half before it stands for nothing and is refused, placed at
    // the backslash.
    if (is_trailing_surrogate(code)) return error_at(start, "lone leading surrogate in hex escape");
    if (is_leading_surrogate(code)) {
        for (char expected : {'\\', 'u'}) {
            auto next = current();
            if (!next) return error_here("EOF while parsing a string");
            if (*next != expected) return error_here("unexpected end of hex escape");
            ++pos_;
        }
        KS_TRY(low, read_hex4());
        if (!is_trailing_surrogate(low)) return error_at(start, "lone leading surrogate in hex escape");
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
    }
    utf8::append(out, static_cast<char32_t>(code));
    return {};
}

Result<std::string> Reader::read_string() {
    // Precondition: the cursor is on the quote. Bytes from 0x20 up are copied as they are, without
    // checking UTF-8.
    ++pos_;  // the opening quote
    std::string out;
    for (;;) {
        auto c = current();
        if (!c) return error_here("EOF while parsing a string");
        if (*c == '"') {
            ++pos_;
            return out;
        }
        if (*c == '\\') {
            KS_CHECK(read_escape(out));
            continue;
        }
        // JSON forbids raw control characters in a string, so a tab or newline must be written as
        // an escape.
        if (static_cast<unsigned char>(*c) < 0x20)
            return error_here("control character (\\u0000-\\u001F) found while parsing a string");
        out += *c;
        ++pos_;
    }
}

// Passes over the number at the cursor, checking its syntax, and returns its text.
Result<std::string_view> Reader::scan_number() {
    // Follows the JSON number grammar: "-0.5e+3" passes, "01" fails at its second digit, "1."
    // needs a digit after the point, and a "+" before the number never reaches here, because
    // callers only start numbers at '-' or a digit.
    size_t start = pos_;
    auto skip_digits = [&] {
        while (current() && is_digit(*current())) ++pos_;
    };
    if (current() == '-') ++pos_;
    auto c = current();
    if (!c || !is_digit(*c)) return error_here("invalid number");
    ++pos_;
    if (*c == '0') {
        if (current() && is_digit(*current())) return error_here("invalid number");
    } else {
        skip_digits();
    }
    if (current() == '.') {
        ++pos_;
        c = current();
        if (!c) return error_here("EOF while parsing a value");
        if (!is_digit(*c)) return error_here("invalid number");
        skip_digits();
    }
    if (current() == 'e' || current() == 'E') {
        ++pos_;
        if (current() == '+' || current() == '-') ++pos_;
        c = current();
        if (!c || !is_digit(*c)) return error_here("invalid number");
        skip_digits();
    }
    // A view into the text, valid as long as the text the reader was built on.
    return text_.substr(start, pos_ - start);
}

Result<Number> Reader::read_number() {
    size_t start = pos_;
    KS_TRY(token, scan_number());
    const char* first = token.data();
    const char* last = first + token.size();
    // Without a point or exponent the token is tried as an exact integer. "-9223372036854775808"
    // fits int64_t; one less overflows, so from_chars fails and the token falls through to a
    // double, as does anything above 18446744073709551615.
    if (token.find_first_of(".eE") == std::string_view::npos) {
        if (token[0] == '-') {
            int64_t value = 0;
            auto r = std::from_chars(first, last, value);
            // "-0" would parse as the integer 0 and lose its sign, so it falls through and becomes
            // the double -0.0.
            if (r.ec == std::errc{} && value != 0) return Number{value};  // "-0" is a float
        } else {
            uint64_t value = 0;
            if (std::from_chars(first, last, value).ec == std::errc{}) return Number{value};
        }
    }
    double value = parse_double(token);
    // Only overflow is refused, at the number's start: "1e400" gives infinity and fails, while
    // "1e-400" rounds towards zero and is accepted.
    if (std::isinf(value)) return error_at(start, "number out of range");
    return Number{value};
}

// Recursion here is bounded by enter_container's depth limit, which each nested array or object
// passes through.
Result<Value> Reader::read_value() {
    auto c = peek();
    if (!c) return error_here("EOF while parsing a value");
    switch (*c) {
        case '[': {
            KS_CHECK(enter_container());
            Array items;
            for (bool first = true;; first = false) {
                KS_TRY(more, next_element(first));
                if (!more) break;
                KS_TRY(item, read_value());
                items.push_back(std::move(item));
            }
            leave_container();
            return Value{std::move(items)};
        }
        case '{': {
            KS_CHECK(enter_container());
            Object members;
            for (bool first = true;; first = false) {
                KS_TRY(key, next_key(first));
                if (!key) break;
                KS_CHECK(read_colon());
                KS_TRY(member, read_value());
                // Members are appended in the order of the text; a repeated key is kept twice.
                members.push_back({std::move(key->text), std::move(member)});
            }
            leave_container();
            return Value{std::move(members)};
        }
        case '"': {
            KS_TRY(s, read_string());
            return Value{std::move(s)};
        }
        case 'n': {
            KS_CHECK(read_literal("null"));
            return Value{nullptr};
        }
        case 't':
        case 'f': {
            bool truth = *c == 't';
            KS_CHECK(read_literal(truth ? "true" : "false"));
            return Value{truth};
        }
        default: {
            // Any other character, such as '+', '.' or a letter, is refused at that character.
            if (*c != '-' && !is_digit(*c)) return error_here("expected value");
            KS_TRY(n, read_number());
            return Value{n};
        }
    }
}

// Passes over a non-container value without building it. Numbers are only scanned, so "1e400"
// passes here though read_value refuses it.
Result<void> Reader::skip_scalar() {
    auto c = peek();
    if (!c) return error_here("EOF while parsing a value");
    switch (*c) {
        case 'n': return read_literal("null");
        case 't': return read_literal("true");
        case 'f': return read_literal("false");
        case '"': {
            KS_CHECK(read_string());
            return {};
        }
        default: {
            if (*c != '-' && !is_digit(*c)) return error_here("expected value");
            KS_CHECK(scan_number());
            return {};
        }
    }
}

// Works with its own stack of open containers instead of recursion, so no nesting
// depth can exhaust the native stack.
Result<void> Reader::skip_value() {
    // Containers passed over here do not go through enter_container, so kMaxDepth does not apply
    // to them.
    std::vector<char> open;  // "[" or "{" for each container being passed over
    for (;;) {
        bool first = false;
        auto c = peek();
        // At the end of the text the empty optional matches neither bracket, so skip_scalar
        // reports the EOF.
        if (c == '[' || c == '{') {
            open.push_back(*c);
            ++pos_;
            first = true;
        } else {
            KS_CHECK(skip_scalar());
        }
        // Move to the next value still to be passed over, closing finished containers.
        for (;; first = false) {
            if (open.empty()) return {};
            bool more;
            if (open.back() == '[') {
                KS_TRY(next, next_element(first));
                more = next;
            } else {
                KS_TRY(key, next_key(first));
                more = key.has_value();
                if (more) {
                    KS_CHECK(read_colon());
                }
            }
            if (more) break;
            // Takes the closing bracket that next_element or next_key stopped at.
            ++pos_;
            open.pop_back();
        }
    }
}

Result<std::string> Reader::describe_value() {
    auto c = peek();
    if (!c) return error_here("EOF while parsing a value");
    switch (*c) {
        // Containers are only named, not read, so the cursor stays at the bracket and nothing
        // inside is checked.
        case '[': return std::string("sequence");
        case '{': return std::string("map");
        case '"': {
            KS_TRY(s, read_string());
            return describe_string(s);
        }
        default: {
            // Literals and numbers are read in full by read_value, so a bad literal or an
            // out-of-range number reports its own error instead of a description.
            if (*c == 'n' || *c == 't' || *c == 'f' || *c == '-' || is_digit(*c)) break;
            return error_here("expected value");
        }
    }
    KS_TRY(value, read_value());
    const auto& data = value.data;
    if (std::holds_alternative<std::nullptr_t>(data)) return std::string("null");
    if (auto b = std::get_if<bool>(&data)) return std::string(*b ? "boolean `true`" : "boolean `false`");
    return describe_number(std::get<Number>(data));
}

Result<void> Reader::expect_end() {
    // Only white space may follow the outermost value; anything else fails where it starts.
    if (peek()) return error_here("trailing characters");
    return {};
}

}  // namespace kestrin::json
