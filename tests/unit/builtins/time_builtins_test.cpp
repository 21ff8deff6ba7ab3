/*
 * Tests the time builtins through the test helpers. It covers clock readings in seconds,
 * milliseconds and ticks, and the conversion of a timespec to epoch milliseconds and seconds at
 * readings far from today. It also checks the shape of the date text and what date_format returns
 * for each kind of argument, and that sleep returns null for any argument while waiting the
 * requested time.
 */
#include <chrono>
#include <cmath>
#include <limits>

#include "builtins/clock.h"
#include "common/values.h"

namespace kestrin {
namespace {

using namespace kestrin::testing;

TEST(TimeBuiltins, ClockReadings) {
    int64_t seconds = call("timestamp")->as_int();
    int64_t millis = call("now")->as_int();
    // A clock that reports zero or some small count fails here.
    EXPECT_GT(seconds, 1700000000);
    // Milliseconds are read after seconds, so millis / 1000 equals seconds, or seconds + 1 if a
    // second boundary passes between the two calls, and nothing else.
    EXPECT_GE(millis / 1000, seconds);
    EXPECT_LE(millis / 1000, seconds + 1);

    int64_t first = call("ticks")->as_int();
    int64_t second = call("ticks")->as_int();
    EXPECT_GE(first, 0);
    // Two reads in a row must never go backwards.
    EXPECT_GE(second, first);
}

// Far from today a count of nanoseconds since the epoch overflows 64 bits (after the
// year 2262); the readings must not go through one.
TEST(TimeBuiltins, EpochReadingsFarFromToday) {
    struct Case {
        timespec reading;
        int64_t millis, seconds;
    };
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // Each case gives tv_sec and tv_nsec. For example, 1700000000 s and 123456789 ns truncate to
    // 1700000000123 ms. Readings before the epoch, even one nanosecond before, give 0, and kMax
    // seconds saturates to kMax in both units instead of overflowing on the ×1000.
    const Case cases[] = {
        {{1700000000, 123456789}, 1700000000123, 1700000000},
        {{20000000000, 5000000}, 20000000000005, 20000000000},  // in the year 2603
        {{0, 999999999}, 999, 0},
        {{-1, 999999999}, 0, 0},  // just before the epoch
        {{-20000000000, 0}, 0, 0},
        {{kMax, 999999999}, kMax, kMax},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(epoch_millis(c.reading), c.millis) << c.reading.tv_sec;
        EXPECT_EQ(epoch_seconds(c.reading), c.seconds) << c.reading.tv_sec;
    }
}

// Whether `text` has the shape of `pattern`, where '9' stands for any digit.
bool has_shape(std::string_view text, std::string_view pattern) {
    if (text.size() != pattern.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        bool digit = text[i] >= '0' && text[i] <= '9';
        // A '9' in the pattern needs a digit in the text, and any other pattern character must
        // match exactly. For example, "12:3x" against "99:99" fails at its last character.
        if (pattern[i] == '9' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

TEST(TimeBuiltins, DateTexts) {
    std::string date(call("date")->as_string());
    EXPECT_TRUE(has_shape(date, "9999-99-99 99:99:99")) << date;
    EXPECT_EQ(call("date_format", {S("%Y")})->as_string(), date.substr(0, 4));
    // "%%" gives a literal percent sign, and describe quotes the string.
    EXPECT_EQ(describe(call("date_format", {S("100%%")})), "\"100%\"");
    // An unknown directive gives null, while a non-string or missing argument leaves the call
    // unhandled.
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
    // sleep(30) must take at least 30 ms on the steady clock, so its argument is read as
    // milliseconds.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(30));
}

}  // namespace
}  // namespace kestrin
