#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "native/expressions.h"
#include "native/names.h"

namespace kestrin::native {
namespace {

TEST(NativeNames, CIdentKeepsAsciiAlnumOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"count", "count"}, {"Ab9", "Ab9"}, {"say_", "say_"}, {"sayı", "say_"},
        {"ğüş", "___"},     {"", ""},       {"a😀b", "a_b"},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(c_ident(name), want) << name;
    EXPECT_EQ(c_var_name("sayı"), "v_say_");
    EXPECT_EQ(c_func_name("greet"), "fn_greet");
}

TEST(NativeNames, ParameterLists) {
    std::vector<Param> params(2);
    params[0].name = Name("a");
    params[1].name = Name("b");
    EXPECT_EQ(c_param_list({}), "void");
    EXPECT_EQ(c_param_list(params), "Val v_a, Val v_b");
    EXPECT_EQ(c_param_tail({}), "");
    EXPECT_EQ(c_param_tail({"a", "b"}), ", Val v_a, Val v_b");
}

TEST(NativeNames, EscapeString) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\tb\"c\\d\ne\r", "a\\tb\\\"c\\\\d\\ne\\r"},
        // Other control characters and non-ASCII text pass through as their bytes.
        {"x\x01y\x1f ş", "x\x01y\x1f ş"},
        // A NUL is written with three digits, so a digit after it stays a digit.
        {std::string("x\0" "1", 3), "x\\0001"},
        // No two question marks in a row: "??=" and the like are trigraphs.
        {"a?b", "a?b"},
        {"a?\?=b", "a?\\?=b"},
        {"?\?\?!", "?\\?\\?!"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(c_escape_string(text), want) << text;
}

TEST(NativeLiterals, FloatFormat) {
    const std::pair<double, const char*> cases[] = {
        {2.0, "2.0"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {0.0, "0.0"},
        {123.456, "123.456"},
        {0.0001, "0.0001"},
        {0.00001, "1e-5"},
        {1.5e-5, "1.5e-5"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {-1.25e20, "-1.25e20"},
        {1.7976931348623157e308, "1.7976931348623157e308"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::infinity(), "HUGE_VAL"},
    };
    for (const auto& [value, want] : cases) EXPECT_EQ(c_float_literal(value), want) << value;
}

TEST(NativeLiterals, IntFormat) {
    EXPECT_EQ(c_int_literal(3), "3");
    EXPECT_EQ(c_int_literal(-42), "-42");
    EXPECT_EQ(c_int_literal(std::numeric_limits<int64_t>::max()), "9223372036854775807");
    // The most negative value has no plain decimal constant in C.
    EXPECT_EQ(c_int_literal(std::numeric_limits<int64_t>::min()), "-9223372036854775807L-1");
}

}  // namespace
}  // namespace kestrin::native
