// The shared random generator and the builtins that draw from it. Scripts cannot seed
// it, so each test reads the current state with one draw and predicts what follows.
#include <gtest/gtest.h>

#include <cmath>

#include "builtins/builtins.h"
#include "builtins/random.h"
#include "common/values.h"

namespace kestrin {
namespace {

using namespace kestrin::testing;

std::optional<Value> call(std::string_view name, std::vector<Value> args) { return call_builtin(name, args); }

TEST(RandomGenerator, XorshiftStep) {
    EXPECT_EQ(xorshift_step(1), 1082269761u);
    EXPECT_EQ(xorshift_step(xorshift_step(1)), 1152992998833853505u);
}

TEST(RandomGenerator, SeedFromTheClock) {
    EXPECT_EQ(seed_from_clock({-1, 999999999}), 0x9E3779B97F4A7C15u);  // before the epoch
    EXPECT_EQ(seed_from_clock({0, 0}), 1u);
    EXPECT_EQ(seed_from_clock({1, 5}), 1000000005u);
    EXPECT_EQ(seed_from_clock({2, 0}), 2000000001u);  // made odd
    EXPECT_EQ(seed_from_clock({18446744074, 0}), 290448385u);  // wraps around 2^64
}

TEST(RandomGenerator, DrawsAdvanceOneSharedState) {
    uint64_t x = random_u64();
    EXPECT_NE(x, 0u);
    uint64_t next = xorshift_step(x);
    EXPECT_EQ(random_f64(), static_cast<double>(next >> 11) / 9007199254740992.0);
    EXPECT_EQ(random_u64(), xorshift_step(next));
}

TEST(RandomBuiltins, RandIgnoresItsArguments) {
    uint64_t x = random_u64();
    std::optional<Value> r = call("random", {S("ignored"), I(3)});
    ASSERT_TRUE(r && r->is_float());
    EXPECT_EQ(r->as_float(), static_cast<double>(xorshift_step(x) >> 11) / 9007199254740992.0);
    r = call("rand", {});
    ASSERT_TRUE(r && r->is_float());
    EXPECT_GE(r->as_float(), 0.0);
    EXPECT_LT(r->as_float(), 1.0);
}

TEST(RandomBuiltins, Randint) {
    const int64_t lo = INT64_MIN, hi = INT64_MAX;
    struct Case { std::vector<Value> args; int64_t base; uint64_t span; };  // span 0: the raw draw
    std::vector<Case> cases = {
        {{I(10), I(19)}, 10, 10},
        {{I(0), I(hi)}, 0, uint64_t{1} << 63},
        {{I(-3), I(3)}, -3, 7},
        {{F(1.9), F(3.2)}, 1, 3},  // floats truncate toward zero
        {{F(-2.7), I(0)}, -2, 3},
        {{I(lo), I(hi)}, lo, 0},
        {{F(1e300), F(1e300)}, hi, 1},  // saturates
    };
    for (Case& c : cases) {
        uint64_t next = xorshift_step(random_u64());
        uint64_t offset = c.span == 0 ? next : next % c.span;
        std::optional<Value> r = call("randint", c.args);
        ASSERT_TRUE(r && r->is_int());
        EXPECT_EQ(r->as_int(), static_cast<int64_t>(static_cast<uint64_t>(c.base) + offset)) << describe(L({c.args[0], c.args[1]}));
    }
}

TEST(RandomBuiltins, RandintDrawsOnlyForAnOrderedPair) {
    uint64_t x = random_u64();
    EXPECT_EQ(describe(call("randint", {I(5), I(5)})), "5");  // draws
    EXPECT_EQ(describe(call("randint", {I(7), I(3)})), "7");  // does not
    EXPECT_EQ(describe(call("randint", {F(std::nan("")), I(-1)})), "0");  // NaN reads as 0, 0 > -1
    EXPECT_EQ(random_u64(), xorshift_step(xorshift_step(x)));
}

TEST(RandomBuiltins, NotHandled) {
    std::vector<std::pair<std::string, std::vector<Value>>> cases = {
        {"randint", {S("1"), I(2)}}, {"randint", {I(1), N()}}, {"randint", {I(1)}},
        {"choice", {}},  {"choice", {S("ab")}}, {"shuffle", {}}, {"shuffle", {I(1)}},
    };
    for (auto& [name, args] : cases) EXPECT_EQ(describe(call(name, args)), "unhandled") << name;
}

TEST(RandomBuiltins, Choice) {
    uint64_t x = random_u64();
    EXPECT_EQ(describe(call("choice", {L({})})), "null");  // no draw
    EXPECT_EQ(describe(call("choice", {L({S("only")})})), "\"only\"");  // a draw
    uint64_t next = xorshift_step(xorshift_step(x));
    Value items = L({I(10), I(11), I(12), I(13), I(14), I(15), I(16)});
    EXPECT_EQ(describe(call("choice", {items})), std::to_string(10 + next % 7));
}

TEST(RandomBuiltins, ShuffleDrawsFromTheEndAndLeavesItsArgumentAlone) {
    Value items = L({I(0), I(1), I(2), I(3), I(4), I(5)});
    uint64_t x = random_u64();
    std::vector<int> want = {0, 1, 2, 3, 4, 5};
    for (size_t i = want.size(); i >= 2; --i) {
        x = xorshift_step(x);
        std::swap(want[i - 1], want[x % i]);
    }
    std::optional<Value> r = call("shuffle", {items});
    ASSERT_TRUE(r && r->is_list());
    EXPECT_NE(r->list_obj(), items.list_obj());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(r->list_items()[i].as_int(), want[i]);
    EXPECT_EQ(describe(items), "[0, 1, 2, 3, 4, 5]");

    uint64_t before = random_u64();
    EXPECT_EQ(describe(call("shuffle", {L({})})), "[]");
    EXPECT_EQ(describe(call("shuffle", {L({S("a")})})), "[\"a\"]");
    EXPECT_EQ(random_u64(), xorshift_step(before));  // neither drew
}

}  // namespace
}  // namespace kestrin
