/*
 * Checks format_local_time at one fixed instant under a POSIX TZ rule set for each test. Known
 * specifiers render in that zone with English names. Any unknown or unfinished specifier gives no
 * text at all, never partial output.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/local_time.h"

namespace kestrin {
namespace {

// 2024-03-09 07:05:00 UTC, a Saturday.
constexpr std::time_t kSaturdayMorning = 1709967900;

class LocalTime : public ::testing::Test {
protected:
    // A zone three hours east of UTC, named XYZ; a POSIX rule needs no zone database.
    void SetUp() override {
        // XYZ-3 puts local time three hours after UTC, so 07:05 UTC renders as 10:05; tzset makes
        // the C library read TZ again.
        setenv("TZ", "XYZ-3", 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
};

TEST_F(LocalTime, RendersSpecifiersInTheLocalZoneWithEnglishNames) {
    struct Case { const char* format; const char* text; };
    const Case cases[] = {
        {"%Y-%m-%d %H:%M:%S", "2024-03-09 10:05:00"},
        {"%A %a %B %b %Z", "Saturday Sat March Mar XYZ"},
        {"year %Y, 100%%", "year 2024, 100%"},
        {"%j %y %e %I %p", "069 24  9 10 AM"},
        {"plain text", "plain text"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(format_local_time(c.format, kSaturdayMorning), c.text) << c.format;
}

TEST_F(LocalTime, UnknownSpecifiersGiveNoText) {
    for (const char* format : {"%Q", "%Ey", "%-d", "ends with %", "%"})
        EXPECT_EQ(format_local_time(format, kSaturdayMorning), std::nullopt) << format;
}

}  // namespace
}  // namespace kestrin
