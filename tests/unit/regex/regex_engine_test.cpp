// The regex engine on its own: which patterns it accepts, what each matcher finds
// (every case runs on the Pike VM, the backtracker, the DFA and the automatic choice,
// which must agree), and the limits that keep every pattern safe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regex/regex.h"

namespace kestrin::regex {
namespace {

constexpr Regex::Engine kEngines[] = {Regex::Engine::PikeVm, Regex::Engine::Backtracker, Regex::Engine::Dfa,
                                      Regex::Engine::Auto};

std::unique_ptr<Regex> must_compile(std::string_view pattern) {
    auto re = Regex::compile(pattern);
    EXPECT_TRUE(re.ok()) << pattern << ": " << (re.ok() ? "" : re.error());
    return re.ok() ? std::move(*re) : nullptr;
}

// The first match from `start` as "text" followed by each group ("-" when it took no
// part), or "none".
std::string describe_match(Regex& re, std::string_view text, size_t start, Regex::Engine engine) {
    std::vector<size_t> slots(2 * (re.group_count() + 1), kNoPos);
    if (!re.find(text, start, slots, engine)) return "none";
    std::string out;
    for (size_t g = 0; g < slots.size(); g += 2) {
        if (g > 0) out += ' ';
        if (slots[g] == kNoPos) out += '-';
        else out += "\"" + std::string(text.substr(slots[g], slots[g + 1] - slots[g])) + "\"";
    }
    return out;
}

// Every match of an iteration, each as describe_match gives it.
std::vector<std::string> all_matches(Regex& re, std::string_view text, Regex::Engine engine) {
    std::vector<std::string> out;
    std::vector<size_t> slots(2 * (re.group_count() + 1));
    size_t pos = 0;
    while (pos <= text.size() && re.find(text, pos, slots, engine)) {
        out.push_back(std::to_string(slots[0]) + ":" + std::to_string(slots[1]));
        pos = slots[1];
        if (slots[0] == slots[1])  // on to the next character
            for (++pos; pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80;) ++pos;
    }
    return out;
}

struct MatchCase {
    std::string pattern;
    std::string text;
    std::string want;  // as describe_match writes it
};

void expect_matches(const std::vector<MatchCase>& cases) {
    for (const MatchCase& c : cases) {
        auto re = must_compile(c.pattern);
        if (!re) continue;
        for (Regex::Engine e : kEngines) {
            EXPECT_EQ(describe_match(*re, c.text, 0, e), c.want)
                << "/" << c.pattern << "/ on \"" << c.text << "\", engine " << static_cast<int>(e);
            EXPECT_EQ(re->is_match(c.text, e), c.want != "none") << c.pattern;
        }
    }
}

TEST(RegexSyntax, AcceptsTheSupportedForms) {
    for (const char* p :
         {"", "a|", "|", "()", "(?:)", "a{2}", "a{2,}", "a{0,1000}", "a*?", "a+?", "a??", "a{1,2}?", "[]a]", "[^]a]",
          "[a-]", "[-a]", "[\\d\\W]", "[\\p{Lu}\\P{L}]", "\\pL\\PN\\p{Greek}\\p{Script=Latin}\\p{White_Space}",
          "\\x41\\x{1F600}\\x{0}", "\\n\\t\\r\\f\\v\\a", "\\.\\*\\\\\\/\\-\\[\\]\\{\\}\\(\\)\\|\\$\\^\\?\\+",
          "(?i)a(?-i)b", "(?im-sU:x)", "(?P<ad>x)(?<soyad>y)", "(?P<ç_1>x)", "a{", "a{,2}", "a{x}", "x}", "]",
          "^*", "\\b\\B\\A\\z", "\\w{500}", "(((a)))"}) {
        EXPECT_TRUE(Regex::compile(p).ok()) << p;
    }
}

TEST(RegexSyntax, RefusesErrorsAndUnsupportedForms) {
    for (const char* p :
         {"(", ")", "a)", "(?:a", "[a", "[]", "[^]", "[z-a]", "[\\d-z]", "*", "+a", "a**", "a*+", "a{2}{3}", "a|*",
          "(*)", "\\", "a\\", "\\q", "\\0", "\\ç", "[\\b]", "\\x4", "\\xZZ", "\\x{110000}", "\\x{}", "\\p{Nope}",
          "\\p{L", "\\p{L}x\\p", "(?i", "(?)", "(?-)", "(?i-)", "(?x)", "(?#c)", "(?>a)", "(?P<a>x)(?P<a>y)",
          "(?P<1a>x)", "(?P<>x)", "(?P<a-b>x)",
          // back-references and look-around
          "(a)\\1", "(?P<n>a)(?P=n)", "(?=a)", "(?!a)", "(?<=a)", "(?<!a)",
          // repetition counts and program size
          "a{1001}", "a{0,1001}", "a{3,2}", "(?:a{1000}){1000}", "((a{100}){100}){100}", "\xff"}) {
        EXPECT_FALSE(Regex::compile(p).ok()) << p;
    }
}

TEST(RegexSyntax, DeepNestingIsRefusedWithoutOverflowingTheStack) {
    EXPECT_FALSE(Regex::compile(std::string(100000, '(')).ok());
    EXPECT_FALSE(Regex::compile(std::string(100000, '(') + std::string(100000, ')')).ok());
    EXPECT_FALSE(Regex::compile(std::string(1001, '(') + "a" + std::string(1001, ')')).ok());
    std::string deep;
    for (int i = 0; i < 999; ++i) deep += "(?:a|";
    deep += "b";
    for (int i = 0; i < 999; ++i) deep += ")*";
    auto re = must_compile(deep);
    ASSERT_TRUE(re);
    EXPECT_EQ(describe_match(*re, "xaab", 0, Regex::Engine::Auto), "\"\"");
    EXPECT_EQ(describe_match(*re, "aab", 0, Regex::Engine::Auto), "\"aab\"");
}

TEST(RegexMatching, LiteralsClassesAndRepetition) {
    expect_matches({
        {"\\d+", "ab12", "\"12\""},
        {"^\\d+$", "ab12", "none"},
        {"[a-z]+", "12abc34de", "\"abc\""},
        {"x", "abc", "none"},
        {"", "abc", "\"\""},
        {"a{2,3}", "aaaa", "\"aaa\""},
        {"a{2,3}?", "aaaa", "\"aa\""},
        {"a{2,}", "aaaaa", "\"aaaaa\""},
        {"a{0}b", "ab", "\"b\""},
        {"(a){0}b", "ab", "\"b\" -"},
        {"a{00}b|x{01,02}", "ab", "\"b\""},  // counts may have leading zeros
        {"a*?b", "aaab", "\"aaab\""},
        {"a+?", "aaa", "\"a\""},
        {"a??a", "aa", "\"a\""},
        {"[^a-c]+", "abcdefa", "\"def\""},
        {"[\\d\\s]+", "x1 2y", "\"1 2\""},
        {"[^\\W\\d]+", "12ab_c3", "\"ab_c\""},  // \w without digits
        {"[\\D]", "12x", "\"x\""},
        {"[]]+", "a]]b", "\"]]\""},
        {"[a-]+", "x-a-", "\"-a-\""},
        {"\\x41\\x{e7}", "Aç", "\"Aç\""},
        {"\\.\\*", "a.*b", "\".*\""},
        {"a{,2}", "a{,2}", "\"a{,2}\""},  // not a repetition
        {"x.", "x\ny", "none"},  // . stops at a line feed
    });
}

TEST(RegexMatching, LeftmostFirstAndGroups) {
    expect_matches({
        {"a|ab", "ab", "\"a\""},
        {"ab|a", "ab", "\"ab\""},
        {"(a|ab)(c|bcd)", "abcd", "\"abcd\" \"a\" \"bcd\""},
        {"(a+)(a*)", "aaa", "\"aaa\" \"aaa\" \"\""},
        {"(a+?)(a*)", "aaa", "\"aaa\" \"a\" \"aa\""},
        {"(a)|(b)", "b", "\"b\" - \"b\""},
        {"(a)*", "aab", "\"aa\" \"a\""},
        {"(a*)*", "b", "\"\" \"\""},
        {"(a*)+", "b", "\"\" \"\""},
        {"(a|b)*c", "abac", "\"abac\" \"a\""},
        {"(?P<y>\\d{4})-(?<m>\\d\\d)", "on 2024-05", "\"2024-05\" \"2024\" \"05\""},
        {"(?:x(y)?)+", "xyx", "\"xyx\" \"y\""},
        {"(?U)a+", "aaa", "\"a\""},
        {"(?U)a+?", "aaa", "\"aaa\""},
        {"b*", "aab", "\"\""},  // the empty match at 0 comes first
    });
}

TEST(RegexMatching, AnchorsAndFlags) {
    expect_matches({
        {"^b", "a\nb", "none"},
        {"(?m)^b", "a\nb", "\"b\""},
        {"a$", "a\nb", "none"},
        {"(?m)a$", "a\nb", "\"a\""},
        {"a$", "ba\n", "none"},  // $ is the very end, even before a final line feed
        {"(?m)^$", "a\n\nb", "\"\""},
        {"\\Aa", "ba", "none"},
        {"(?m)a\\z", "a\nba", "\"a\""},
        {"(?s)a.b", "a\nb", "\"a\nb\""},
        {"(?s:a.)b|a.c", "a\nc", "none"},
        {"(?i)abc", "xAbC", "\"AbC\""},
        {"a(?i)b|c", "C", "\"C\""},   // the flag reaches the end of the group
        {"(?i:a)b", "AB", "none"},   // but a scoped one only its own
        {"(?i)[^a]", "Aa1", "\"1\""},
        {"(?i)[k]", "\u212A", "\"\u212A\""},  // the Kelvin sign folds to k
    });
}

TEST(RegexMatching, UnicodeText) {
    expect_matches({
        {"\\w+", "çağ!", "\"çağ\""},
        {"\\w+", "--e\u0301x--", "\"e\u0301x\""},  // a combining mark is a word character
        {"\\d+", "x٣4y", "\"٣4\""},
        {"\\s+", "a\u00a0\u2003b", "\"\u00a0\u2003\""},
        {".", "€", "\"€\""},
        {"..", "😀a", "\"😀a\""},
        {"\\bağ\\b", "dağ ağ", "\"ağ\""},
        {"\\Bğ", "ağ", "\"ğ\""},
        {"\\b\\w+\\b", "'İstanbul'da", "\"İstanbul\""},
        {"\\pL+", "12şeker", "\"şeker\""},
        {"\\p{Lu}\\p{Ll}+", "ali Veli", "\"Veli\""},
        {"[\\p{Greek}]+", "abγδε", "\"γδε\""},
        {"\\P{L}+", "ab12", "\"12\""},
        {"[^\\pL\\d]+", "ab-!3", "\"-!\""},
        {"[ç-ğ]+", "açĕğz", "\"çĕğ\""},
        {"(?i)çağ ölüşü", "ÇAĞ ÖLÜŞÜ", "\"ÇAĞ ÖLÜŞÜ\""},
        // Default (not Turkic) simple case folding: dotless ı and dotted İ fold to
        // nothing else, so neither pairs with I or i.
        {"(?i)ı", "I", "none"},
        {"(?i)i", "İ", "none"},
        {"(?i)σ+", "ΣςΣ", "\"ΣςΣ\""},
        {"(?i)straße", "STRAẞE", "\"STRAẞE\""},
    });
}

TEST(RegexMatching, IllFormedTextIsWalkedByteByByte) {
    auto dot = must_compile(".");
    ASSERT_TRUE(dot);
    std::string text = "a\xff\xc3" "b\xe2\x82";
    for (Regex::Engine e : kEngines)
        EXPECT_EQ(all_matches(*dot, text, e), (std::vector<std::string>{"0:1", "1:2", "2:3", "3:4", "4:5", "5:6"}));
    auto bytes = must_compile("\\x{FFFD}");
    ASSERT_TRUE(bytes);
    for (Regex::Engine e : kEngines) EXPECT_EQ(all_matches(*bytes, "\x80\xe2\x82\xac", e).size(), 1u);
}

// Long texts take the DFA (and its fallback) rather than the backtracker; the matches
// must not change.
TEST(RegexMatching, LongTextsGiveTheSameMatchesOnEveryMatcher) {
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "İstanbul'da öğle " + std::to_string(i * 7919 % 1000) + " saatinde, Ali\nveli@örnek.com ";
    for (const char* p :
         {"\\w+", "\\d+", "(?i)(istanbul|veli|ALİ)", "\\b\\w{4}\\b", "(?m)^\\w+", "\\w+\\s$", "[^\\s,]+@\\w+\\.com",
          "a|ö", "(\\w)(\\w)?", "x*", "(?i)Ğ", "\\B.\\b", "(?s).{40}\\n", "(a|b)*c", "İst"}) {
        auto re = must_compile(p);
        if (!re) continue;
        std::vector<std::string> reference = all_matches(*re, text, Regex::Engine::PikeVm);
        EXPECT_FALSE(reference.empty()) << p;
        EXPECT_EQ(all_matches(*re, text, Regex::Engine::Dfa), reference) << p;
        EXPECT_EQ(all_matches(*re, text, Regex::Engine::Auto), reference) << p;
    }
}

// A pattern whose automaton has more states than the cache holds keeps emptying it;
// the search then falls back to the Pike VM with the same result.
TEST(RegexMatching, AnAutomatonTooLargeForItsCacheFallsBack) {
    auto re = must_compile("(a|b)*a(a|b){16}c");
    ASSERT_TRUE(re);
    std::string text;
    uint32_t x = 12345;
    for (int i = 0; i < 60000; ++i) {
        x = x * 1103515245 + 12345;
        text += (x >> 16) & 1 ? 'a' : 'b';
    }
    std::string with_match = text + "c";
    for (Regex::Engine e : {Regex::Engine::Dfa, Regex::Engine::Auto}) {
        EXPECT_FALSE(re->is_match(text, e));
        EXPECT_EQ(describe_match(*re, with_match, 0, e), describe_match(*re, with_match, 0, Regex::Engine::PikeVm));
    }
}

TEST(RegexMatching, GroupNames) {
    auto re = must_compile("(a)(?P<ad>b)(?<çay>c)");
    ASSERT_TRUE(re);
    EXPECT_EQ(re->group_count(), 3u);
    EXPECT_EQ(re->group_number("ad"), 2u);
    EXPECT_EQ(re->group_number("çay"), 3u);
    EXPECT_EQ(re->group_number("yok"), std::nullopt);
}

}  // namespace
}  // namespace kestrin::regex
