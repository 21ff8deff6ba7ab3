// The dotted modules string, json, http, list and math through call_stdlib.
#include <gtest/gtest.h>

#include <cmath>

#include "common/values.h"
#include "stdlib/stdlib.h"

namespace kestrin {
namespace {

using namespace kestrin::testing;

// The field want is the describe text of the result.
struct ModuleCase {
    std::string call;  // "module.function"
    std::vector<Value> args;
    std::string want;
};

// The split is at the first dot: "a.b.c" becomes module "a" and function "b.c". Without a dot,
// find gives npos, and npos + 1 wraps to 0, so the whole text is passed as both module and
// function.
std::optional<Value> call(const std::string& dotted, std::vector<Value> args) {
    size_t dot = dotted.find('.');
    return call_stdlib(std::string_view(dotted).substr(0, dot), std::string_view(dotted).substr(dot + 1), args);
}

// On failure this prints the dotted name and the arguments rendered as one list.
void expect_cases(const std::vector<ModuleCase>& cases) {
    for (const ModuleCase& c : cases)
        EXPECT_EQ(describe(call(c.call, c.args)), c.want) << c.call << describe(Value::list(c.args));
}

// string.length counts bytes: "ğ" is 2 and "şeker" is 6. upper and lower use full mappings, so
// "straße" becomes "STRASSE" and "İ" becomes i plus U+0307. A word-final Σ lowers to ς, giving
// "σας σας". Module names are case-sensitive and exact.
TEST(StringModule, Functions) {
    // An empty separator or pattern works at every character boundary, ends included. So "abc"
    // splits into five parts and "çğ" becomes ".ç.ğ.". replace works left to right without
    // overlap, so "aaa" with "aa" gives "ba". reverse works by character, not byte.
    expect_cases({
        {"string.join", {L({I(1), F(2.0), S("x"), N()}), S("-")}, "\"1-2.0-x-null\""},
        {"string.join", {L({}), S("-")}, "\"\""},
        {"string.trim", {S("\u2003 a \t")}, "\"a\""},
        {"string.upper", {S("straße")}, "\"STRASSE\""},
        {"string.upper", {S("i")}, "\"I\""},
        {"string.upper", {I(5)}, "unhandled"},
        {"string.lower", {S("İ")}, "\"i\u0307\""},
        {"string.lower", {S("ΣΑΣ ΣΑΣ")}, "\"σας σας\""},
        {"string.split", {S("abc"), S("")}, "[\"\", \"a\", \"b\", \"c\", \"\"]"},
        {"string.split", {S(""), S("")}, "[\"\", \"\"]"},
        {"string.split", {S(""), S(",")}, "[\"\"]"},
        {"string.split", {S("a,b,"), S(",")}, "[\"a\", \"b\", \"\"]"},
        {"string.split", {S("a,,b"), S(",")}, "[\"a\", \"\", \"b\"]"},
        {"string.split", {S("a"), N()}, "unhandled"},
        {"string.length", {S("ğ")}, "2"},
        {"string.length", {S("şeker")}, "6"},
        {"string.length", {L({})}, "unhandled"},
        {"string.replace", {S("aaa"), S("aa"), S("b")}, "\"ba\""},
        {"string.replace", {S("abc"), S(""), S("-")}, "\"-a-b-c-\""},
        {"string.replace", {S("çğ"), S(""), S(".")}, "\".ç.ğ.\""},
        {"string.replace", {S(""), S(""), S("-")}, "\"-\""},
        {"string.replace", {S("a.b.c"), S("."), S("")}, "\"abc\""},
        {"string.replace", {S("abc"), S("x"), S("y")}, "\"abc\""},
        {"string.replace", {S("abc"), S("a")}, "unhandled"},
        {"string.replace", {S("abc"), S("a"), I(1)}, "unhandled"},
        {"string.reverse", {S("abç")}, "\"çba\""},
        {"string.reverse", {L({I(1)})}, "unhandled"},
        {"string.title", {S("a")}, "unhandled"},
        {"strings.upper", {S("a")}, "unhandled"},
        {"String.upper", {S("a")}, "unhandled"},
    });
}

// json.parse handles quoted strings, kept raw with their escapes, and numbers. Numbers accept a
// leading +, leading zeros, "5.", ".5", NaN and Infinity. -2^63 stays an Int while 2^63 becomes a
// Float, and 1e999 becomes inf. Leading spaces, underscores, hex, lists, true and null are
// unhandled. stringify writes strings inside a list without quotes.
TEST(JsonModule, ParseAndStringify) {
    expect_cases({
        {"json.parse", {S("\"hi\"")}, "\"hi\""},
        {"json.parse", {S("\"\"")}, "\"\""},
        {"json.parse", {S("\"a\\nb\"")}, "\"a\\nb\""},  // escapes stay as they are
        {"json.parse", {S("\"a\" \"b\"")}, "\"a\" \"b\""},
        {"json.parse", {S("\"")}, "unhandled"},  // a lone quote
        {"json.parse", {S("12")}, "12"},
        {"json.parse", {S("+12")}, "12"},
        {"json.parse", {S("007")}, "7"},
        {"json.parse", {S("-0")}, "0"},
        {"json.parse", {S("-9223372036854775808")}, "-9223372036854775808"},
        {"json.parse", {S("9223372036854775808")}, "9223372036854775808.0"},
        {"json.parse", {S("1.5e3")}, "1500.0"},
        {"json.parse", {S("5.")}, "5.0"},
        {"json.parse", {S(".5")}, "0.5"},
        {"json.parse", {S("NaN")}, "NaN"},
        {"json.parse", {S("-Infinity")}, "-inf"},
        {"json.parse", {S("1e999")}, "inf"},
        {"json.parse", {S("-")}, "unhandled"},
        {"json.parse", {S(".")}, "unhandled"},
        {"json.parse", {S("")}, "unhandled"},
        {"json.parse", {S(" 1")}, "unhandled"},
        {"json.parse", {S("1_000")}, "unhandled"},
        {"json.parse", {S("0x10")}, "unhandled"},
        {"json.parse", {S("[1]")}, "unhandled"},
        {"json.parse", {S("true")}, "unhandled"},
        {"json.parse", {S("null")}, "unhandled"},
        {"json.parse", {I(1)}, "unhandled"},
        {"json.stringify", {L({I(1), S("x")})}, "\"[1, x]\""},
        {"json.stringify", {S("a")}, "\"a\""},
        {"json.stringify", {}, "unhandled"},
        {"json.dump", {I(1)}, "unhandled"},
    });
}

// get and post return fixed texts whatever the target. post needs a second argument, and any other
// verb is unhandled.
TEST(HttpModule, FixedTexts) {
    expect_cases({
        {"http.get", {S("http://127.0.0.1:1/")}, "\"HTTP GET not fully implemented\""},
        {"http.post", {S("x"), L({})}, "\"HTTP POST not fully implemented\""},
        {"http.post", {S("x")}, "unhandled"},
        {"http.get", {I(1)}, "unhandled"},
        {"http.get", {}, "unhandled"},
        {"http.put", {S("x"), S("y")}, "unhandled"},
    });
}

// floor of an Int returns that Int exactly, even 2^53 + 1, which a double cannot hold. Float input
// stays Float, so ceil of 1e19 is not forced into an Int. log(0), log(-1) and exp(1000) give -inf,
// NaN and inf rather than failing.
TEST(MathModule, Functions) {
    expect_cases({
        {"math.floor", {I(3)}, "3"},
        {"math.floor", {I(9007199254740993)}, "9007199254740993"},  // an Int is kept exactly
        {"math.floor", {F(2.7)}, "2.0"},
        {"math.floor", {F(-2.5)}, "-3.0"},
        {"math.ceil", {F(2.1)}, "3.0"},
        {"math.ceil", {F(1e19)}, "10000000000000000000.0"},  // a Float, not saturated
        {"math.sin", {I(0)}, "0.0"},
        {"math.cos", {F(0.0)}, "1.0"},
        {"math.tan", {I(0)}, "0.0"},
        {"math.log", {I(1)}, "0.0"},
        {"math.log", {I(0)}, "-inf"},
        {"math.log", {I(-1)}, "NaN"},
        {"math.exp", {I(0)}, "1.0"},
        {"math.exp", {F(1000.0)}, "inf"},
        {"math.floor", {S("3")}, "unhandled"},
        {"math.sin", {B(true)}, "unhandled"},
        {"math.floor", {}, "unhandled"},
        {"math.sqrt", {I(4)}, "unhandled"},
        {"math.pi", {}, "unhandled"},
    });
}

// list.index matches by kind as well as value: "1" is not 1 and 1.0 is not 1. Lists match by
// content, and an absent value gives -1.
TEST(ListModule, ReadingFunctions) {
    expect_cases({
        {"list.sort", {L({S("b"), S("B"), I(2), I(1)})}, "[\"B\", \"b\", 1, 2]"},
        {"list.reverse", {L({I(1), S("a")})}, "[\"a\", 1]"},
        {"list.index", {L({I(1), S("1")}), S("1")}, "0"},
        {"list.index", {L({S("x"), F(1.0)}), F(1.0)}, "1"},
        {"list.index", {L({}), I(1)}, "-1"},
        {"list.index", {L({I(1)}), F(1.0)}, "-1"},
        {"list.index", {L({L({I(1)})}), L({I(1)})}, "0"},
        {"list.count", {L({I(1), S("1"), F(1.0)}), I(1)}, "2"},
        {"list.count", {L({}), N()}, "0"},
        {"list.index", {L({I(1)})}, "unhandled"},
        {"list.sort", {S("ba")}, "unhandled"},
        {"list.sort", {}, "unhandled"},
        {"list.shuffle", {L({})}, "unhandled"},
    });
}

// Both functions return a new list object, and the argument still prints in its original order.
TEST(ListModule, SortAndReverseLeaveTheirArgumentAlone) {
    Value arg = L({I(2), I(1), I(3)});
    for (const char* f : {"list.sort", "list.reverse"}) {
        std::optional<Value> r = call(f, {arg});
        ASSERT_TRUE(r && r->is_list());
        EXPECT_NE(r->list_obj(), arg.list_obj());
    }
    EXPECT_EQ(describe(arg), "[2, 1, 3]");
}

// Both Values refer to the same list, so a change through items shows through same. append and
// remove return null.
TEST(ListModule, AppendAndRemoveChangeTheGivenList) {
    Value items = L({I(1), I(2)});
    Value same = items;  // a second variable holding the list
    EXPECT_EQ(describe(call("list.append", {items, S("x")})), "null");
    EXPECT_EQ(describe(same), "[1, 2, \"x\"]");
    // Indexes must be Ints in [0, size): with three elements, -1, 3 and INT64_MIN are refused, as
    // are Float and String indexes. A refused call leaves the list unchanged.
    for (Value index : {I(-1), I(3), F(0.0), S("0"), I(INT64_MIN)})
        EXPECT_EQ(describe(call("list.remove", {items, index})), "unhandled") << describe(index);
    EXPECT_EQ(describe(call("list.remove", {items})), "unhandled");
    EXPECT_EQ(describe(same), "[1, 2, \"x\"]");
    EXPECT_EQ(describe(call("list.remove", {items, I(0)})), "null");
    // After removing index 0 the list is [2, "x"], so index 1 removes "x" and leaves [2].
    EXPECT_EQ(describe(call("list.remove", {items, I(1)})), "null");
    EXPECT_EQ(describe(same), "[2]");
    EXPECT_EQ(describe(call("list.append", {items})), "unhandled");
}

}  // namespace
}  // namespace kestrin
