// The regular-expression builtins: regex_match, regex_find, regex_find_all and
// regex_replace, with the iteration over matches and the replacement syntax.
#include <gtest/gtest.h>

#include <string>

#include "builtins/builtins.h"
#include "common/values.h"

namespace kestrin {
namespace {

using namespace kestrin::testing;

// regex_match is true when the pattern matches anywhere in the text, so "\\d+" accepts "ab12" and
// only the ^…$ form rejects it. A pattern that does not compile gives null, not false. That covers
// an unbalanced parenthesis, a back-reference, look-around, or a count above 1000.
TEST(RegexBuiltins, Match) {
    // The \w{500} pair shows that a large count is kept exactly: 499 letters fail and 500 pass. A
    // surplus third argument is ignored, while too few arguments or a non-string pattern or text
    // is unhandled.
    expect_cases({
        {"regex_match", {S("\\d+"), S("ab12")}, "true"},
        {"regex_match", {S("^\\d+$"), S("ab12")}, "false"},
        {"regex_match", {S("("), S("x")}, "null"},
        {"regex_match", {S("(a)\\1"), S("aa")}, "null"},
        {"regex_match", {S("(?=a)"), S("a")}, "null"},
        {"regex_match", {S("(?<!a)b"), S("b")}, "null"},
        {"regex_match", {S("a{1001}"), S("a")}, "null"},
        {"regex_match", {S("(?i)abc"), S("ABC")}, "true"},
        {"regex_match", {S("(?i)ÇAĞ"), S("çağ")}, "true"},
        {"regex_match", {S("\\bağ\\b"), S("dağ ağ")}, "true"},
        {"regex_match", {S("\\bağ\\b"), S("dağ")}, "false"},
        {"regex_match", {S("\\w{500}"), S(std::string(499, 'x'))}, "false"},
        {"regex_match", {S("\\w{500}"), S(std::string(500, 'x'))}, "true"},
        {"regex_match", {S(""), S("")}, "true"},
        {"regex_match", {S("a"), S("b"), S("extra")}, "false"},
        {"regex_match", {S("a")}, "unhandled"},
        {"regex_match", {}, "unhandled"},
        {"regex_match", {I(1), S("1")}, "unhandled"},
        {"regex_match", {S("1"), I(1)}, "unhandled"},
    });
}

// regex_find returns the text of the first match as a string, or null when there is none or the
// pattern is bad. The earliest start wins over shortness: "a|ab" on "ab" gives "a", and lazy
// "a*?b" on "aab" still gives "aab" because the match starting at 0 comes first.
TEST(RegexBuiltins, Find) {
    // \S excludes U+00A0 and U+2003, so Unicode spaces count as whitespace. An empty pattern on
    // empty text gives "", which is distinct from null.
    expect_cases({
        {"regex_find", {S("[a-z]+"), S("12abc34de")}, "\"abc\""},
        {"regex_find", {S("x"), S("abc")}, "null"},
        {"regex_find", {S("a|ab"), S("ab")}, "\"a\""},
        {"regex_find", {S("\\w+"), S("çağ!")}, "\"çağ\""},
        {"regex_find", {S("a*?b"), S("aab")}, "\"aab\""},
        {"regex_find", {S("<.+?>"), S("<a><b>")}, "\"<a>\""},
        {"regex_find", {S("(?m)^\\w+$"), S("x y\nabc\n")}, "\"abc\""},
        {"regex_find", {S("^\\w+$"), S("x y\nabc\n")}, "null"},
        {"regex_find", {S("(?s)a.c"), S("a\nc")}, "\"a\nc\""},
        {"regex_find", {S("a.c"), S("a\nc")}, "null"},
        {"regex_find", {S("[^\\d\\s]+"), S("12 ab3")}, "\"ab\""},
        {"regex_find", {S("\\S+"), S("\u00a0ağ\u2003")}, "\"ağ\""},
        {"regex_find", {S("\\p{Lu}+"), S("abÇĞİx")}, "\"ÇĞİ\""},
        {"regex_find", {S("a"), S("")}, "null"},
        {"regex_find", {S(""), S("")}, "\"\""},
        {"regex_find", {S("["), S("[")}, "null"},
        {"regex_find", {S("a")}, "unhandled"},
        {"regex_find", {S("a"), N()}, "unhandled"},
    });
}

// regex_find_all lists whole matches, ignoring groups. An empty match that ends where the previous
// match ended is dropped. For "a*" on "baaac" this gives "" at 0, "aaa" over 1..4, nothing at 4
// and "" at 5.
TEST(RegexBuiltins, FindAll) {
    // After an empty match the search moves one character, not one byte. So "" on "çğ" yields
    // three empty matches, and the lone byte \xff counts as one character. The (?i) case shows İ
    // pairing with none of the alternatives.
    expect_cases({
        {"regex_find_all", {S("\\d"), S("a1b22")}, "[\"1\", \"2\", \"2\"]"},
        {"regex_find_all", {S("x"), S("abc")}, "[]"},
        {"regex_find_all", {S("a*"), S("baaac")}, "[\"\", \"aaa\", \"\"]"},
        {"regex_find_all", {S(""), S("çğ")}, "[\"\", \"\", \"\"]"},
        {"regex_find_all", {S("\\b"), S("ab cd")}, "[\"\", \"\", \"\", \"\"]"},
        {"regex_find_all", {S("\\b\\w+\\b"), S("İstanbul'da öğle")}, "[\"İstanbul\", \"da\", \"öğle\"]"},
        {"regex_find_all", {S("aa"), S("aaaaa")}, "[\"aa\", \"aa\"]"},  // no overlap
        {"regex_find_all", {S("(?i)i̇|ı|[iI]"), S("İıiI")}, "[\"ı\", \"i\", \"I\"]"},
        {"regex_find_all", {S("(a)(b)?"), S("abab a")}, "[\"ab\", \"ab\", \"a\"]"},  // whole matches
        {"regex_find_all", {S("(?m)^.*$"), S("a\n\nb")}, "[\"a\", \"\", \"b\"]"},
        {"regex_find_all", {S("x*"), S("\xff")}, "[\"\", \"\"]"},  // a stray byte is one character
        {"regex_find_all", {S(")"), S("")}, "null"},
        {"regex_find_all", {S("a")}, "unhandled"},
        {"regex_find_all", {L({}), S("a")}, "unhandled"},
    });
}

// In the replacement, $n, ${n} and $name insert groups and $$ inserts a dollar. A bare name is
// read greedily, so "$1b" asks for a group named 1b, which does not exist and gives "". Missing
// groups, groups that took no part and huge numbers all insert nothing.
TEST(RegexBuiltins, Replace) {
    // A reference that cannot be read, such as a trailing $, "${", "${1", "${}" or "$-", is kept
    // literally. Empty matches are replaced too: "a*" on "baaac" gives "-" at 0, b, "-" for aaa,
    // nothing at 4, c, then "-" at the end.
    expect_cases({
        {"regex_replace", {S("(\\w+)-(\\w+)"), S("x-y"), S("$2 then $1")}, "\"y then x\""},
        {"regex_replace", {S("a"), S("banana"), S("$$")}, "\"b$n$n$\""},
        {"regex_replace", {S("(a)"), S("a"), S("${1}b")}, "\"ab\""},
        {"regex_replace", {S("(a)"), S("a"), S("$1b")}, "\"\""},  // a group named 1b
        {"regex_replace", {S(""), S("çağ"), S("-")}, "\"-ç-a-ğ-\""},
        {"regex_replace", {S("a*"), S("baaac"), S("-")}, "\"-b-c-\""},
        {"regex_replace", {S("x"), S("abc"), S("y")}, "\"abc\""},
        {"regex_replace", {S("\\d+"), S("a1b22c"), S("<$0>")}, "\"a<1>b<22>c\""},
        {"regex_replace", {S("(?P<ad>\\w+) (?<soyad>\\w+)"), S("Ali Veli"), S("$soyad, ${ad}!")}, "\"Veli, Ali!\""},
        {"regex_replace", {S("(?P<çay>\\w+)"), S("su"), S("[$çay]")}, "\"[su]\""},
        {"regex_replace", {S("(\\w+)"), S("su"), S("[$çay]")}, "\"[]\""},    // no such group
        {"regex_replace", {S("(a)|(b)"), S("ab"), S("[$2]")}, "\"[][b]\""},  // took no part
        {"regex_replace", {S("(a)"), S("a"), S("$9 $99999999999999999999")}, "\" \""},
        {"regex_replace", {S("(a)"), S("a"), S("x$")}, "\"x$\""},
        {"regex_replace", {S("(a)"), S("a"), S("${")}, "\"${\""},
        {"regex_replace", {S("(a)"), S("a"), S("${1")}, "\"${1\""},
        {"regex_replace", {S("(a)"), S("a"), S("${}")}, "\"${}\""},
        {"regex_replace", {S("(a)"), S("a"), S("${-}")}, "\"${-}\""},
        {"regex_replace", {S("(a)"), S("a"), S("$-$ $.")}, "\"$-$ $.\""},
        {"regex_replace", {S("(a)"), S("a"), S("$$1")}, "\"$1\""},
        {"regex_replace", {S("(a)"), S("a"), S("$$$1")}, "\"$a\""},
        {"regex_replace", {S("(a)"), S("a"), S("$01")}, "\"a\""},
        {"regex_replace", {S("\\s+"), S(" a  b "), S(" ")}, "\" a b \""},
        {"regex_replace", {S("("), S("a"), S("b")}, "null"},
        {"regex_replace", {S("a"), S("a")}, "unhandled"},
        {"regex_replace", {S("a"), S("a"), I(1)}, "unhandled"},
    });
}

// The compiled-pattern cache is not observable: many patterns, each used again after
// others have pushed it out, give the same results.
TEST(RegexBuiltins, ManyPatternsInTurn) {
    // i runs from 0 to 99, so each round compiles 100 distinct patterns and a{0} is among them.
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 100; ++i) {
            // "a{i}" must match exactly i letters.
            std::string pattern = "a{" + std::to_string(i) + "}";
            // The ^ and $ anchors are needed because regex_match is otherwise unanchored; with
            // them, i letters must match.
            EXPECT_EQ(describe(call("regex_match", {S("^" + pattern + "$"), S(std::string(i, 'a'))})), "true");
            // One letter more must fail, so a result reused from the wrong pattern would show
            // here.
            EXPECT_EQ(describe(call("regex_match", {S("^" + pattern + "$"), S(std::string(i + 1, 'a'))})), "false");
        }
}

}  // namespace
}  // namespace kestrin
