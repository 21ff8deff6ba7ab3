#include <chrono>
#include <cmath>

#include "common/values.h"

namespace kestrin {
namespace {

using namespace kestrin::testing;

TEST(TimeBuiltins, ClockReadings) {
    int64_t seconds = call("timestamp")->as_int();
    int64_t millis = call("now")->as_int();
    EXPECT_GT(seconds, 1700000000);
    EXPECT_GE(millis / 1000, seconds);
    EXPECT_LE(millis / 1000, seconds + 1);

    int64_t first = call("ticks")->as_int();
    int64_t second = call("ticks")->as_int();
    EXPECT_GE(first, 0);
    EXPECT_GE(second, first);
}

// Whether `text` has the shape of `pattern`, where '9' stands for any digit.
bool has_shape(std::string_view text, std::string_view pattern) {
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

TEST(TimeBuiltins, DateTexts) {
    std::string date(call("date")->as_string());
    EXPECT_TRUE(has_shape(date, "9999-99-99 99:99:99")) << date;
    EXPECT_EQ(call("date_format", {S("%Y")})->as_string(), date.substr(0, 4));
    EXPECT_EQ(describe(call("date_format", {S("100%%")})), "\"100%\"");
    EXPECT_EQ(describe(call("date_format", {S("%Q")})), "null");
    EXPECT_EQ(describe(call("date_format", {I(5)})), "unhandled");
    EXPECT_EQ(describe(call("date_format")), "unhandled");
}

TEST(TimeBuiltins, SleepReturnsNullForEveryArgument) {
    const std::vector<Value> arguments[] = {
        {I(-5)}, {I(0)}, {Value::floating(0.4)}, {Value::floating(std::nan(""))}, {S("100")}, {},
    };
    for (const std::vector<Value>& args : arguments) EXPECT_EQ(describe(call_builtin("sleep", args)), "null");

    auto before = std::chrono::steady_clock::now();
    call("sleep", {I(30)});
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));
}

}  // namespace
}  // namespace kestrin
