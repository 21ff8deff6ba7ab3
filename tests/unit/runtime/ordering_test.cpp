// The value ordering and the stable sort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

#include "runtime/ordering.h"
#include "common/values.h"

namespace kestrin {
namespace {

using namespace kestrin::testing;

// The vector is taken by value, sorted in place and rendered as a list, so each case compares one
// text.
std::string sorted_text(std::vector<Value> values) {
    sort_values(values);
    return describe(Value::list(std::move(values)));
}

// value_less orders only values of the same kind. Ints compare exactly, so two values just below
// 2^63 still differ, which a round trip through double would lose. Floats follow IEEE order, so
// -0.0 and 0.0 are each not less than the other, and NaN is never less or greater. Strings compare
// bytewise, so "B" < "a" and "z" < "ç". Mixed kinds, nulls, bools and lists always give false.
TEST(ValueLess, OrdersOnlyLikeKinds) {
    const double nan = std::nan("");
    struct Pair { Value a, b; bool less; };
    std::vector<Pair> cases = {
        {I(1), I(2), true},
        {I(9223372036854775806), I(9223372036854775807), true},  // exact beyond 2^53
        {I(2), I(1), false},
        {F(-1.0), F(0.5), true},
        {F(-0.0), F(0.0), false},
        {F(0.0), F(-0.0), false},
        {F(nan), F(1.0), false},
        {F(1.0), F(nan), false},
        {I(0), F(0.5), false},  // Int and Float never compare
        {F(0.5), I(1), false},
        {S("B"), S("a"), true},
        {S("a"), S("ab"), true},  // a prefix comes first
        {S("ab"), S("ab"), false},
        {S("z"), S("ç"), true},  // bytes: non-ASCII after ASCII
        {S("1"), I(2), false},
        {N(), I(1), false},
        {I(1), N(), false},
        {B(false), B(true), false},
        {L({I(1)}), L({I(2)}), false},
    };
    for (const Pair& c : cases)
        EXPECT_EQ(value_less(c.a, c.b), c.less) << describe(c.a) << " < " << describe(c.b);
}

// Elements whose kinds never compare are left in their input order. So [1.0, 1] and [1, 1.0] each
// keep theirs, the bool, null and list case is unchanged, and 0.0 and -0.0 stay in either order
// they came in.
TEST(SortValues, Examples) {
    struct Case { std::vector<Value> in; std::string want; };
    std::vector<Case> cases = {
        {{}, "[]"},
        {{I(7)}, "[7]"},
        {{I(3), I(1), I(2)}, "[1, 2, 3]"},
        {{F(2.5), F(-1.0), F(0.5)}, "[-1.0, 0.5, 2.5]"},
        {{I(9223372036854775807), I(9223372036854775806)}, "[9223372036854775806, 9223372036854775807]"},
        {{S("b"), S("B"), S("a"), S("ab")}, "[\"B\", \"a\", \"ab\", \"b\"]"},
        {{S("é"), S("ç"), S("z")}, "[\"z\", \"ç\", \"é\"]"},
        {{F(1.0), I(1)}, "[1.0, 1]"},
        {{I(1), F(1.0)}, "[1, 1.0]"},
        {{B(true), N(), L({I(2)}), L({I(1)}), B(false)}, "[true, null, [2], [1], false]"},
        {{F(0.0), F(-0.0)}, "[0.0, -0.0]"},
        {{F(-0.0), F(0.0)}, "[-0.0, 0.0]"},
    };
    for (Case& c : cases) EXPECT_EQ(sorted_text(c.in), c.want);
}

// Equal strings are told apart by their heap objects: each must keep its place
// among its equals, across insertion runs and merges.
TEST(SortValues, IsStableAcrossMerges) {
    // A fixed seed makes the input the same on every run.
    std::mt19937_64 gen(7);
    std::vector<Value> values;
    std::map<const void*, size_t> original_position;
    for (size_t i = 0; i < 5000; ++i) {
        // Only ten distinct texts, k0 to k9, occur among 5000 values, so each has about 500
        // equals.
        values.push_back(S("k" + std::to_string(gen() % 10)));
        // The map is keyed by each string's heap object and records its input index.
        original_position[values.back().string_obj()] = i;
    }
    sort_values(values);
    for (size_t i = 1; i < values.size(); ++i) {
        // Neighbours must never descend.
        ASSERT_LE(values[i - 1].as_string(), values[i].as_string());
        if (values[i - 1].as_string() == values[i].as_string()) {
            // Among equal neighbours, the one taken from earlier in the input must come first.
            ASSERT_LT(original_position[values[i - 1].string_obj()], original_position[values[i].string_obj()]);
        }
    }
}

TEST(SortValues, MatchesAReferenceSortOnInts) {
    std::mt19937_64 gen(11);
    // gen() cast to int64_t covers the whole range, negatives included. The sizes include the
    // neighbours 23, 24 and 25 and one just past 4096.
    for (size_t n : {2, 23, 24, 25, 100, 1000, 4097}) {
        std::vector<int64_t> ints(n);
        for (int64_t& x : ints) x = static_cast<int64_t>(gen());
        std::vector<Value> values;
        for (int64_t x : ints) values.push_back(I(x));
        sort_values(values);
        std::sort(ints.begin(), ints.end());
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(values[i].as_int(), ints[i]) << "n=" << n;
    }
}

// Strings that share their first eight bytes, hold NUL bytes or end early must still
// come out in byte order.
TEST(SortValues, MatchesAReferenceSortOnStrings) {
    std::mt19937_64 gen(13);
    // The NUL stem is built with an explicit length of 4 so that its zero byte is kept. The third
    // stem is longer than eight bytes, and the last holds the UTF-8 bytes of ç.
    const std::string stems[] = {"", "a", "common_prefix_", std::string("nul\0", 4), "\xC3\xA7ok"};
    for (size_t n : {2, 30, 1000}) {
        std::vector<std::string> texts(n);
        for (std::string& t : texts) {
            t = stems[gen() % 5];
            // This appends 0 to 3 bytes, about a third of them NUL and the rest a, b or c.
            for (size_t k = gen() % 4; k > 0; --k) t += static_cast<char>(gen() % 3 == 0 ? 0 : 'a' + gen() % 3);
        }
        std::vector<Value> values;
        for (const std::string& t : texts) values.push_back(S(t));
        sort_values(values);
        // std::sort on std::string compares through char_traits<char>, which orders bytes as
        // unsigned char. That is the byte order expected of sort_values.
        std::sort(texts.begin(), texts.end());
        for (size_t i = 0; i < n; ++i) ASSERT_EQ(values[i].as_string(), texts[i]) << "n=" << n << " i=" << i;
    }
}

// Mixed kinds and NaNs make the ordering inconsistent; the sort must still end and
// return every element exactly once.
TEST(SortValues, KeepsEveryElementWhenTheOrderIsInconsistent) {
    std::mt19937_64 gen(3);
    std::vector<Value> values;
    for (size_t i = 0; i < 20000; ++i) {
        switch (gen() % 6) {
            case 0: values.push_back(I(static_cast<int64_t>(gen() % 100))); break;
            // About a third of the Floats are NaN, which value_less never orders.
            case 1: values.push_back(F(gen() % 3 == 0 ? std::nan("") : static_cast<double>(gen() % 100) / 7)); break;
            case 2: values.push_back(S(std::to_string(gen() % 100))); break;
            case 3: values.push_back(N()); break;
            // Each list holds its own index, and lists never compare.
            case 4: values.push_back(L({I(static_cast<int64_t>(i))})); break;
            default: values.push_back(B(gen() % 2 == 0)); break;
        }
    }
    // Each value is rendered and the texts are sorted, giving a multiset. The comparison then
    // checks that every element appears as often as before, whatever order the sort left.
    auto texts = [](const std::vector<Value>& vs) {
        std::vector<std::string> out;
        for (const Value& v : vs) out.push_back(describe(v));
        std::sort(out.begin(), out.end());
        return out;
    };
    std::vector<std::string> before = texts(values);
    sort_values(values);
    EXPECT_EQ(texts(values), before);
}

}  // namespace
}  // namespace kestrin
