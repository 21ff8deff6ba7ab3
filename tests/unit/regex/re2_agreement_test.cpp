// Our matches against RE2's on ASCII patterns and texts, where the two engines define
// the syntax alike: the bounds and groups of every match of an iteration. (RE2 is a
// test-only dependency.) Left out: \s on U+000B, which RE2 does not count as space, and
// (?i) inside an alternation, where this RE2 version loses case variants.
#include <re2/re2.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regex/regex.h"

namespace kestrin::regex {
namespace {

const char* const kPatterns[] = {
    "a", "abc", "a|b|c", "a|ab", "ab|a", "(a|ab)(c|bcd)(d*)", "a*", "a+", "a?", "a*?", "a+?", "a??",
    "a{2}", "a{2,}", "a{2,3}", "a{2,3}?", "a{0}", "(a){0}b", "(a*)*", "(a*)+", "(a*)*?", "(a|b)*", "(a+|b+)*c",
    "((a)|b)+", "(a)|(b)", "(?:x(y)?)+", "(a*?)(a*)", "(a?)*b", "(|a)+", "(a|)+", "()", "(?:)", "x*",
    "[a-c]+", "[^a-c]+", "[]a]+", "[a-]+", "[\\-\\]]", "\\d+", "\\D+", "\\w+", "\\W+", "\\s+", "\\S+",
    "[\\d\\s]+", "[^\\w\\s]", ".", ".+", "(?s).+", "(?s:.)\\n", "^a", "a$", "(?m)^a", "(?m)a$", "(?m)^$",
    "(?m)^\\w*$", "\\Aa", "a\\z", "^", "$", "(?m)^", "(?m)$", "\\b", "\\B", "\\ba", "a\\b", "\\b\\w+\\b",
    "\\B\\w\\B", "(\\b|a)+", "(?i)abc", "(?i)[a-c]+", "(?i)[^a]", "(?i:a)b", "a(?i)b", "(?i)\\w\\d",
    "(?U)a+", "(?U)a+?", "(?U)(a|b)*", "(?P<x>a)(?P<y>b)?", "\\x41", "\\x{61}+", "\\.", "\\pL+", "\\pN",
    "\\p{Lu}+", "[\\p{Ll}\\d]+", "\\PL", "(\\w+)\\s(\\w+)", "(\\d+)-(\\d+)?", "([a-c])[a-c]?", "(a|b)*?b",
};

const char* const kTexts[] = {
    "", "a", "ab", "abcd", "aaa", "baaac", "xAbC aBc abc", "a\nb\n", "\nab\n\nc", "  x1 y_2\tz- ",
    "a.b-c]d", "ABC abc 123", "a1b22ccc333", "12-34 5- b",
};

// The matches of an iteration over `text` with each engine's own searches, as
// positions: the slots of each match in turn, then kNoPos when the search fails.
std::vector<size_t> our_matches(Regex& re, std::string_view text, std::vector<size_t>& starts) {
    std::vector<size_t> out;
    std::vector<size_t> slots(2 * (re.group_count() + 1));
    size_t pos = 0, previous_end = kNoPos;
    while (pos <= text.size()) {
        starts.push_back(pos);
        std::fill(slots.begin(), slots.end(), kNoPos);
        if (!re.find(text, pos, slots)) {
            out.push_back(kNoPos);
            break;
        }
        out.insert(out.end(), slots.begin(), slots.end());
        if (slots[0] == slots[1] && slots[0] == previous_end) {
            pos = slots[0] + 1;
            continue;
        }
        previous_end = slots[1];
        pos = slots[1];
    }
    return out;
}

std::vector<size_t> re2_matches(const RE2& re, std::string_view text, const std::vector<size_t>& starts) {
    std::vector<size_t> out;
    auto n = static_cast<size_t>(re.NumberOfCapturingGroups() + 1);
    std::vector<re2::StringPiece> groups(n);
    for (size_t start : starts) {
        if (!re.Match(re2::StringPiece(text.data(), text.size()), start, text.size(), RE2::UNANCHORED, groups.data(),
                      static_cast<int>(n))) {
            out.push_back(kNoPos);
            break;
        }
        for (const re2::StringPiece& g : groups) {
            size_t begin = g.data() ? static_cast<size_t>(g.data() - text.data()) : kNoPos;
            out.push_back(begin);
            out.push_back(g.data() ? begin + g.size() : kNoPos);
        }
    }
    return out;
}

TEST(RegexAgainstRe2, SameMatchesAndGroupsOnAsciiText) {
    RE2::Options options;
    options.set_log_errors(false);
    for (const char* pattern : kPatterns) {
        auto ours = Regex::compile(pattern);
        RE2 theirs(pattern, options);
        ASSERT_TRUE(ours.ok()) << pattern;
        ASSERT_TRUE(theirs.ok()) << pattern;
        for (const char* text : kTexts) {
            std::vector<size_t> starts;
            std::vector<size_t> mine = our_matches(**ours, text, starts);
            EXPECT_EQ(mine, re2_matches(theirs, text, starts)) << "/" << pattern << "/ on \"" << text << "\"";
        }
    }
}

}  // namespace
}  // namespace kestrin::regex
