// The shared random generator and the builtins that draw from it. Each test puts the
// generator in a known state and compares the draws with sequences worked out by hand
// from the xorshift (13, 7, 17) rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "builtins/builtins.h"
#include "builtins/random.h"
#include "common/values.h"

namespace kestrin {
namespace {

using namespace kestrin::testing;

std::optional<Value> call(std::string_view name, std::vector<Value> args) { return call_builtin(name, args); }

constexpr uint64_t kGoldenRatio = 0x9E3779B97F4A7C15u;

// The generator starts at 1 for every test; the draws from there are these states.
class RandomFromOne : public ::testing::Test {
protected:
    void SetUp() override { set_random_state(1); }
    void TearDown() override { set_random_state(0); }
};

TEST_F(RandomFromOne, StatesFollowTheXorshiftSequence) {
    const uint64_t want[] = {1082269761u, 1152992998833853505u, 11177516664432764457u,
                             17678023832001937445u, 9659130143999365733u, 17775799001133815809u};
    for (uint64_t w : want) EXPECT_EQ(random_u64(), w);
    EXPECT_EQ(xorshift_step(kGoldenRatio), 15860402102123842989u);
    EXPECT_EQ(xorshift_step(15860402102123842989u), 7273575876580499574u);
}

TEST(RandomGenerator, SeedFromTheClock) {
    EXPECT_EQ(seed_from_clock({-1, 999999999}), kGoldenRatio);  // before the epoch
    EXPECT_EQ(seed_from_clock({0, 0}), 1u);
    EXPECT_EQ(seed_from_clock({1, 5}), 1000000005u);
    EXPECT_EQ(seed_from_clock({2, 0}), 2000000001u);  // made odd
    EXPECT_EQ(seed_from_clock({18446744074, 0}), 290448385u);  // wraps around 2^64
}

TEST_F(RandomFromOne, FloatsAreTheTop53BitsOfEachState) {
    const double want[] = {5.866995778092132e-11, 0.06250387570981197, 0.6059343925285465, 0.9583275921953511};
    for (double w : want) EXPECT_EQ(random_f64(), w);
}

// The float a builtin gave, or NaN when it gave something else.
double float_of(const std::optional<Value>& v) { return v && v->is_float() ? v->as_float() : std::nan(""); }

TEST_F(RandomFromOne, RandAndRandomIgnoreTheirArguments) {
    EXPECT_EQ(float_of(call("random", {S("ignored"), I(3)})), 5.866995778092132e-11);
    EXPECT_EQ(float_of(call("rand", {})), 0.06250387570981197);
}

// A clock before the epoch seeds the golden-ratio constant.
TEST(RandomGenerator, FloatsFromThePreEpochSeed) {
    set_random_state(seed_from_clock({-5, 0}));
    EXPECT_EQ(random_f64(), 0.8597941207808165);
    EXPECT_EQ(random_f64(), 0.39430133835633674);
    set_random_state(0);
}

TEST_F(RandomFromOne, RandintTakesEachDrawModuloTheSpan) {
    const int64_t lo = INT64_MIN, hi = INT64_MAX;
    struct Case { std::vector<Value> args; const char* want; };
    const Case cases[] = {  // one draw each, in the order of the states above
        {{I(10), I(19)}, "11"},
        {{I(0), I(hi)}, "1152992998833853505"},
        {{I(-3), I(3)}, "-3"},
        {{F(1.9), F(3.2)}, "3"},  // floats truncate toward zero
        {{F(-2.7), I(0)}, "0"},
        {{I(lo), I(hi)}, "8552426964279040001"},  // all 2^64 values: the raw draw plus lo
        {{F(1e300), F(1e300)}, "9223372036854775807"},  // saturates
    };
    for (const Case& c : cases) EXPECT_EQ(describe(call("randint", c.args)), c.want) << describe(L({c.args[0], c.args[1]}));
}

TEST_F(RandomFromOne, RandintDrawsOnlyForAnOrderedPair) {
    EXPECT_EQ(describe(call("randint", {I(7), I(3)})), "7");                // no draw
    EXPECT_EQ(describe(call("randint", {F(std::nan("")), I(-1)})), "0");  // NaN reads as 0, 0 > -1
    EXPECT_EQ(describe(call("randint", {I(5), I(5)})), "5");                // draws the first state
    EXPECT_EQ(random_u64(), 1152992998833853505u);
}

TEST(RandomBuiltins, NotHandled) {
    std::vector<std::pair<std::string, std::vector<Value>>> cases = {
        {"randint", {S("1"), I(2)}}, {"randint", {I(1), N()}}, {"randint", {I(1)}},
        {"choice", {}},  {"choice", {S("ab")}}, {"shuffle", {}}, {"shuffle", {I(1)}},
    };
    for (auto& [name, args] : cases) EXPECT_EQ(describe(call(name, args)), "unhandled") << name;
}

TEST_F(RandomFromOne, Choice) {
    EXPECT_EQ(describe(call("choice", {L({})})), "null");                   // no draw
    EXPECT_EQ(describe(call("choice", {L({S("only")})})), "\"only\"");      // the first state
    Value items = L({I(10), I(11), I(12), I(13), I(14), I(15), I(16)});
    EXPECT_EQ(describe(call("choice", {items})), "16");  // 1152992998833853505 % 7 == 6
}

TEST_F(RandomFromOne, ShuffleSwapsFromTheEndAndLeavesItsArgumentAlone) {
    Value items = L({I(0), I(1), I(2), I(3), I(4), I(5)});
    std::optional<Value> r = call("shuffle", {items});
    EXPECT_EQ(describe(r), "[4, 5, 2, 1, 0, 3]");
    ASSERT_TRUE(r && r->is_list());
    EXPECT_NE(r->list_obj(), items.list_obj());
    EXPECT_EQ(describe(items), "[0, 1, 2, 3, 4, 5]");

    EXPECT_EQ(describe(call("shuffle", {L({})})), "[]");
    EXPECT_EQ(describe(call("shuffle", {L({S("a")})})), "[\"a\"]");
    EXPECT_EQ(random_u64(), 17775799001133815809u);  // the sixth state: neither drew
}

TEST_F(RandomFromOne, BuiltinsShareOneSequence) {
    EXPECT_EQ(float_of(call("rand", {})), 5.866995778092132e-11);
    EXPECT_EQ(describe(call("randint", {I(1), I(6)})), "6");
    EXPECT_EQ(describe(call("shuffle", {L({I(1), I(2), I(3)})})), "[3, 2, 1]");
}

}  // namespace
}  // namespace kestrin
