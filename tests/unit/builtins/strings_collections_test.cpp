// String and collection builtins: trim, join, upper, lower, split, reversed, contains,
// list, dict, sorted.
#include <gtest/gtest.h>

#include "builtins/builtins.h"
#include "common/values.h"

namespace kestrin {
namespace {

using namespace kestrin::testing;

// Builds a dict with one key mapped to 0, for checking contains against dict keys.
Value dict_with(std::string_view key) {
    Value d = Value::dict();
    d.dict_map().set(key, I(0));
    return d;
}

TEST(StringBuiltins, TrimAndCase) {
    // trim removes Unicode White_Space, which includes no-break space, ideographic space, the
    // paragraph separator and NEL, but not the zero width space. upper and lower use full case
    // mappings that can change the length: ß becomes SS, and İ becomes i followed by a combining
    // dot.
    expect_cases({
        {"trim", {S(" \t a b \n")}, "\"a b\""},
        {"trim", {S("\u00a0\u3000x\u2029\u0085")}, "\"x\""},  // Unicode White_Space
        {"trim", {S("\u200bx")}, "\"\u200bx\""},              // zero width space is not
        {"trim", {S(" \n ")}, "\"\""},
        {"trim", {S("")}, "\"\""},
        {"trim", {I(1)}, "unhandled"},
        {"upper", {S("straße")}, "\"STRASSE\""},
        {"upper", {S("ıi")}, "\"II\""},  // no Turkish dotted capital
        {"upper", {S("ǆ")}, "\"Ǆ\""},
        {"lower", {S("İ")}, "\"i\u0307\""},
        {"lower", {S("ΟΔΟΣ")}, "\"οδος\""},  // final sigma
        {"lower", {S("I")}, "\"i\""},
        {"lower", {S("")}, "\"\""},
        {"upper", {I(5)}, "unhandled"},
        {"lower", {}, "unhandled"},
    });
}

TEST(StringBuiltins, JoinBySplitting) {
    // join renders elements with their display text, so strings appear without quotes, null as
    // null and nested lists in brackets. split keeps empty pieces at both ends and scans matches
    // left to right without overlap: "aaaa" split by "aa" gives three empty pieces. An empty
    // separator splits into code points, so ç stays whole.
    expect_cases({
        {"join", {L({I(1), S("a"), N()}), S("-")}, "\"1-a-null\""},
        {"join", {L({F(2.0), L({S("x"), B(true)})}), S(", ")}, "\"2.0, [x, true]\""},
        {"join", {L({}), S("-")}, "\"\""},
        {"join", {L({S("a")}), S("")}, "\"a\""},
        {"join", {L({S("a")})}, "unhandled"},
        {"join", {S("ab"), S("-")}, "unhandled"},
        {"join", {L({S("a")}), I(1)}, "unhandled"},
        {"split", {S("a,,b,"), S(",")}, "[\"a\", \"\", \"b\", \"\"]"},
        {"split", {S(",a"), S(",")}, "[\"\", \"a\"]"},
        {"split", {S(""), S(",")}, "[\"\"]"},
        {"split", {S("abc"), S(",")}, "[\"abc\"]"},
        {"split", {S("aaaa"), S("aa")}, "[\"\", \"\", \"\"]"},
        {"split", {S("a--b---c"), S("--")}, "[\"a\", \"b\", \"-c\"]"},  // no overlap
        {"split", {S("abç"), S("")}, "[\"a\", \"b\", \"ç\"]"},
        {"split", {S(""), S("")}, "[]"},
        {"split", {S("a")}, "unhandled"},
        {"split", {S("a"), I(1)}, "unhandled"},
    });
}

TEST(CollectionBuiltins, ReversedAndContains) {
    // reversed works on code points, not bytes or graphemes, so a combining mark ends up before a
    // different letter. contains on lists and dict keys compares display texts: 1 matches "1", but
    // 1.0 shows as "1.0" and does not match 1.
    expect_cases({
        {"reversed", {S("abç")}, "\"çba\""},
        {"reversed", {S("e\u0301x")}, "\"x\u0301e\""},  // the mark moves to the other side
        {"reversed", {S("")}, "\"\""},
        {"reversed", {L({I(1), L({I(2)})})}, "[[2], 1]"},
        {"reversed", {L({})}, "[]"},
        {"reversed", {I(12)}, "unhandled"},
        {"contains", {S("abc"), S("bc")}, "true"},
        {"contains", {S("abc"), S("")}, "true"},
        {"contains", {S(""), S("")}, "true"},
        {"contains", {S("abc"), S("cd")}, "false"},
        {"contains", {S("abc"), I(1)}, "unhandled"},
        {"contains", {L({I(1), I(2)}), S("2")}, "true"},  // by display text
        {"contains", {L({S("1")}), I(1)}, "true"},
        {"contains", {L({I(1)}), F(1.0)}, "false"},
        {"contains", {L({L({I(1)})}), L({I(1)})}, "true"},
        {"contains", {L({}), N()}, "false"},
        {"contains", {dict_with("1"), I(1)}, "true"},
        {"contains", {dict_with("null"), N()}, "true"},
        {"contains", {dict_with("a"), S("b")}, "false"},
        {"contains", {I(1), I(1)}, "unhandled"},
        {"contains", {S("a")}, "unhandled"},
    });
}

TEST(CollectionBuiltins, ListDictSorted) {
    expect_cases({
        {"list", {}, "[]"},
        {"list", {L({I(1), I(2)})}, "[[1, 2]]"},
        {"list", {I(1), S("a")}, "[1, \"a\"]"},
        {"dict", {I(1), I(2)}, "{}"},
        {"sorted", {L({I(3), I(1), I(2)})}, "[1, 2, 3]"},
        {"sorted", {L({})}, "[]"},
        {"sorted", {S("cba")}, "unhandled"},
        {"sorted", {}, "unhandled"},
    });
}

// The results are new lists; elements stay shared, the argument keeps its order.
TEST(CollectionBuiltins, ResultsAreNewListsSharingTheirElements) {
    Value inner = L({I(2)});
    Value arg = L({I(3), inner, I(1)});
    // In both results the inner list sits at index 1 and is the same object, not a copy.
    for (const char* name : {"sorted", "reversed"}) {
        std::vector<Value> args = {arg};
        std::optional<Value> r = call_builtin(name, args);
        ASSERT_TRUE(r && r->is_list()) << name;
        EXPECT_NE(r->list_obj(), arg.list_obj()) << name;
        EXPECT_EQ(r->list_items()[1].list_obj(), inner.list_obj()) << name;
    }
    EXPECT_EQ(describe(arg), "[3, [2], 1]");
}

}  // namespace
}  // namespace kestrin
