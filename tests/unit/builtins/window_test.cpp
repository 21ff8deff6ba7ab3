// The pixel window builtins on the video system's dummy driver, which makes windows
// without a screen: sizes, drawing and clipping are read back from the buffer.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>
#include <stdexcept>
#include <thread>

#include <SDL.h>

#include "builtins/window.h"
#include "common/values.h"

namespace kestrin {
namespace {

using namespace kestrin::testing;

// Each test runs on the dummy video driver and closes any window in TearDown, so no window carries
// over into the next test.
class WindowBuiltins : public ::testing::Test {
protected:
    // Set before the first window of the process starts the video system.
    void SetUp() override { setenv("SDL_VIDEODRIVER", "dummy", 1); }
    void TearDown() override { call("window_close"); }

    // Reads current_frame_buffer() afresh on every call, so it follows a window that window_open
    // has replaced. It throws logic_error when no window is open, so the test fails with an
    // exception rather than dereferencing null.
    static const FrameBuffer& buffer() {
        const FrameBuffer* b = current_frame_buffer();
        if (!b) throw std::logic_error("no window");
        return *b;
    }

    // The pixels of `color`, counted.
    static size_t count_of(uint32_t color) {
        // Scans all width × height pixels.
        size_t n = 0;
        for (size_t y = 0; y < buffer().height(); ++y)
            for (size_t x = 0; x < buffer().width(); ++x) n += buffer().at(x, y) == color;
        return n;
    }

    static size_t area() { return buffer().width() * buffer().height(); }
};

TEST_F(WindowBuiltins, OpenReadsSizeWithDefaults) {
    struct Case {
        std::vector<Value> args;
        size_t width, height;
    };
    // Missing, null or non-number arguments fall back to 640 × 480. F(200.9) gives a height of
    // 200, truncated, and a third argument is accepted.
    const Case cases[] = {
        {{}, 640, 480},
        {{I(320)}, 320, 480},
        {{S("wide"), F(200.9)}, 640, 200},
        {{N(), N(), S("title")}, 640, 480},
    };
    for (const Case& c : cases) {
        // Each case opens a new window over the one before it.
        ASSERT_EQ(describe(call_builtin("window_open", c.args)), "true") << describe(Value::list(c.args));
        EXPECT_EQ(buffer().width(), c.width);
        EXPECT_EQ(buffer().height(), c.height);
        // A freshly opened window is all black.
        EXPECT_EQ(count_of(0), area());
        EXPECT_EQ(describe(call("window_is_open")), "true");
    }
}

TEST_F(WindowBuiltins, RefusedSizesKeepTheOldWindow) {
    ASSERT_EQ(describe(call("window_open", {I(100), I(50)})), "true");
    call("pixel", {I(3), I(4), S("red")});
    // After each refused size, the 100 × 50 window and its red pixel at (3, 4) must still be
    // there.
    const std::vector<Value> refused[] = {
        {I(-5)},                      // reads as 0
        {I(10), I(0)},
        {F(-1e300), I(10)},
        {F(std::nan("")), I(10)},
        {I(40000), I(40000)},         // larger than the video system allows
        {I(10), F(3e9)},              // beyond an int
        {F(1e300), F(1e300)},
    };
    for (const std::vector<Value>& args : refused) {
        EXPECT_EQ(describe(call_builtin("window_open", args)), "false") << describe(Value::list(args));
        ASSERT_EQ(buffer().width(), 100u);
        EXPECT_EQ(buffer().height(), 50u);
        EXPECT_EQ(buffer().at(3, 4), 0xFF0000u);
        EXPECT_EQ(describe(call("window_is_open")), "true");
    }
}

TEST_F(WindowBuiltins, ReplacedWindowStartsBlack) {
    ASSERT_EQ(describe(call("window_open", {I(10), I(10)})), "true");
    call("fill", {S("white")});
    // Reopening replaces both the size and the pixels, so no white carries over.
    ASSERT_EQ(describe(call("window_open", {I(20), I(5)})), "true");
    EXPECT_EQ(buffer().width(), 20u);
    EXPECT_EQ(count_of(0), area());
}

TEST_F(WindowBuiltins, PixelSetsOnlyInsideTheBuffer) {
    ASSERT_EQ(describe(call("window_open", {I(8), I(6)})), "true");
    // Each coordinate is one past an edge (8 and 6 are one beyond the last index) or a saturated
    // float extreme. pixel returns null and changes nothing.
    const std::vector<Value> outside[] = {
        {I(-1), I(0)}, {I(8), I(0)}, {I(0), I(6)}, {F(-1e300), I(0)}, {F(1e300), I(0)}, {I(0), I(-1)},
    };
    for (const std::vector<Value>& at : outside) {
        EXPECT_EQ(describe(call("pixel", {at[0], at[1], S("red")})), "null");
        EXPECT_EQ(count_of(0), area()) << describe(Value::list(at));
    }
    EXPECT_EQ(describe(call("pixel", {I(0), I(0)})), "null");  // no colour: nothing drawn
    EXPECT_EQ(count_of(0), area());

    call("pixel", {I(0), I(0), I(0x123456)});
    // (7.9, 5.5) becomes (7, 5), the last pixel.
    call("pixel", {F(7.9), F(5.5), S("blue")});     // truncated toward zero
    // "x" reads as 0, so green lands at (0, 2).
    call("pixel", {S("x"), I(2), S("green")});      // a non-number is 0
    EXPECT_EQ(buffer().at(0, 0), 0x123456u);
    EXPECT_EQ(buffer().at(7, 5), 0x0000FFu);
    EXPECT_EQ(buffer().at(0, 2), 0x00FF00u);
    // Exactly the three pixels above changed.
    EXPECT_EQ(count_of(0), area() - 3);
}

TEST_F(WindowBuiltins, RectClipsToTheBuffer) {
    ASSERT_EQ(describe(call("window_open", {I(30), I(20)})), "true");
    // (-10, -10) with size 20 × 20 clips to x and y in [0, 10), which is 10 × 10 = 100 pixels. So
    // (9, 9) is red, and (10, 0) and (0, 10) are not.
    call("rect", {I(-10), I(-10), I(20), I(20), S("red")});
    EXPECT_EQ(count_of(0xFF0000), 100u);
    EXPECT_EQ(buffer().at(9, 9), 0xFF0000u);
    EXPECT_EQ(buffer().at(10, 0), 0u);
    EXPECT_EQ(buffer().at(0, 10), 0u);

    // (25, 15) with size 100 × 100 clips to [25, 30) × [15, 20), which is 25 pixels.
    call("rect", {I(25), I(15), I(100), I(100), S("blue")});
    EXPECT_EQ(count_of(0x0000FF), 25u);
    EXPECT_EQ(buffer().at(29, 19), 0x0000FFu);
}

TEST_F(WindowBuiltins, RectDrawsNothingForEmptyOrOverflowingRectangles) {
    ASSERT_EQ(describe(call("window_open", {I(30), I(20)})), "true");
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // Zero or negative sizes draw nothing. An edge such as x + w that passes the int64 range
    // counts as empty instead of wrapping around. F(1e19) saturates x and w to the int64 maximum.
    // {30, 0, …} starts past the right edge, and {-5, 0, 5, …} covers x in [-5, 0).
    const std::vector<Value> nothing[] = {
        {I(0), I(0), I(-5), I(5)},
        {I(0), I(0), I(5), I(-5)},
        {I(0), I(0), I(0), I(5)},
        {I(0), I(0), I(5), I(0)},
        {I(5), I(0), I(kMax), I(5)},                 // right edge beyond the 64-bit range
        {I(0), I(5), I(5), I(kMax)},                 // bottom edge likewise
        {F(1e19), I(0), F(1e19), I(5)},              // both saturate, and their sum overflows
        {I(30), I(0), I(5), I(5)},
        {I(-5), I(0), I(5), I(5)},                   // ends where the buffer begins
    };
    for (const std::vector<Value>& r : nothing) {
        EXPECT_EQ(describe(call("rect", {r[0], r[1], r[2], r[3], S("red")})), "null");
        EXPECT_EQ(count_of(0), area()) << describe(Value::list(r));
    }
    // Without a colour, rect draws nothing.
    EXPECT_EQ(describe(call("rect", {I(0), I(0), I(5), I(5)})), "null");  // no colour
    EXPECT_EQ(count_of(0), area());
}

// Drawn at the cost of the clipped area: a rectangle of 2e18 × 2e18 pixels would
// otherwise never end.
TEST_F(WindowBuiltins, HugeRectFillsTheWindow) {
    ASSERT_EQ(describe(call("window_open", {I(64), I(48)})), "true");
    // Clipped to 64 × 48 = 3072 pixels, all of which turn cyan.
    call("rect", {F(-1e18), F(-1e18), F(2e18), F(2e18), S("cyan")});
    EXPECT_EQ(count_of(0x00FFFF), area());
}

TEST_F(WindowBuiltins, FillReadsItsColour) {
    ASSERT_EQ(describe(call("window_open", {I(4), I(3)})), "true");
    // An orange fill before each case shows that fill always repaints. No argument and a float
    // give black, and the unknown name "Red" gives white.
    const CallCase cases[] = {
        {"fill", {}, "000000"},
        {"fill", {S("Red")}, "ffffff"},
        {"fill", {F(1.5)}, "000000"},
        {"fill", {I(0xFF0000)}, "ff0000"},
    };
    for (const CallCase& c : cases) {
        call("fill", {S("orange")});
        EXPECT_EQ(describe(call_builtin(c.name, c.args)), "null");
        char want[16];
        // The pixel as six lowercase hex digits, to compare with want.
        std::snprintf(want, sizeof want, "%06x", buffer().at(0, 0));
        EXPECT_EQ(want, c.want) << describe(Value::list(c.args));
        // The whole buffer has that one colour.
        EXPECT_EQ(count_of(buffer().at(0, 0)), area());
    }
}

TEST(WindowColors, ColorTable) {
    struct Case {
        Value color;
        uint32_t rgb;
    };
    // Integers keep their low 32 bits, so -1 gives 0xFFFFFFFF and 0x1234567890 gives 0x34567890.
    // Names match only in exact lowercase, with gray and grey alike, and any other string gives
    // white. A float, bool, null or list gives black.
    const Case cases[] = {
        {I(0xFF8000), 0xFF8000},  {I(-1), 0xFFFFFFFF},     {I(0x1234567890), 0x34567890},
        {S("red"), 0xFF0000},     {S("green"), 0x00FF00},  {S("blue"), 0x0000FF},
        {S("yellow"), 0xFFFF00},  {S("cyan"), 0x00FFFF},   {S("magenta"), 0xFF00FF},
        {S("white"), 0xFFFFFF},   {S("black"), 0x000000},  {S("gray"), 0x808080},
        {S("grey"), 0x808080},    {S("orange"), 0xFF8000}, {S("Red"), 0xFFFFFF},
        {S(""), 0xFFFFFF},        {S("red "), 0xFFFFFF},   {F(255.0), 0x000000},
        {B(true), 0x000000},      {N(), 0x000000},         {L({I(1)}), 0x000000},
    };
    for (const Case& c : cases) EXPECT_EQ(color_to_rgb(c.color), c.rgb) << describe(c.color);
}

TEST(WindowKeys, OnlyTheListedNamesAreKeys) {
    const std::pair<const char*, WindowKey> keys[] = {
        {"a", WindowKey::A},         {"d", WindowKey::D},         {"e", WindowKey::E},
        {"f", WindowKey::F},         {"q", WindowKey::Q},         {"r", WindowKey::R},
        {"s", WindowKey::S},         {"w", WindowKey::W},         {"up", WindowKey::Up},
        {"down", WindowKey::Down},   {"left", WindowKey::Left},   {"right", WindowKey::Right},
        {"space", WindowKey::Space}, {"enter", WindowKey::Enter}, {"esc", WindowKey::Escape},
    };
    for (const auto& [name, key] : keys) EXPECT_EQ(window_key_code(name), key) << name;
    // Key names are exact and case-sensitive: no capitals, aliases or padding.
    for (const char* name : {"A", "b", "Q", "ESC", "escape", "return", "", "up ", "1"})
        EXPECT_EQ(window_key_code(name), std::nullopt) << name;
}

TEST_F(WindowBuiltins, EveryBuiltinWithoutAWindow) {
    // Closing when TearDown has not yet run still leaves no window, and the window_close case
    // below shows that closing again is harmless.
    call("window_close");
    // Without a window, the queries report false or [0, 0] and the drawing calls are null no-ops.
    // A key argument that is not a string, or is missing, leaves window_key unhandled.
    expect_cases({
        {"window_update", {}, "false"},
        {"window_is_open", {}, "false"},
        {"window_key", {S("a")}, "false"},
        {"window_key", {S("nokey")}, "false"},
        {"window_key", {I(5)}, "unhandled"},
        {"window_key", {}, "unhandled"},
        {"window_mouse", {}, "[0, 0]"},
        {"window_mouse_down", {}, "false"},
        {"pixel", {I(0), I(0), S("red")}, "null"},
        {"rect", {I(0), I(0), I(5), I(5), S("red")}, "null"},
        {"fill", {S("red")}, "null"},
        {"window_close", {}, "null"},
    });
    EXPECT_EQ(current_frame_buffer(), nullptr);
}

TEST_F(WindowBuiltins, InputOfAWindowWithoutEvents) {
    ASSERT_EQ(describe(call("window_open", {I(50), I(40)})), "true");
    // The dummy driver delivers no input, so every key reads false. window_update ignores its
    // arguments.
    expect_cases({
        {"window_key", {S("a")}, "false"},
        {"window_key", {S("A")}, "false"},
        {"window_key", {F(1.0)}, "unhandled"},
        {"window_mouse_down", {}, "false"},
        {"window_update", {I(1), S("ignored")}, "true"},
    });
    std::optional<Value> at = call("window_mouse");
    // The mouse position must be a list of two ints inside the 50 × 40 window.
    ASSERT_TRUE(at && at->is_list() && at->list_items().size() == 2);
    for (const Value& v : at->list_items()) ASSERT_TRUE(v.is_int());
    EXPECT_LT(at->list_items()[0].as_int(), 50);
    EXPECT_LT(at->list_items()[1].as_int(), 40);
    EXPECT_GE(at->list_items()[0].as_int(), 0);
    EXPECT_GE(at->list_items()[1].as_int(), 0);
}

// The frame-rate limit: 61 updates span at least 60 intervals of 1/60 second.
TEST_F(WindowBuiltins, UpdatesAreLimitedToSixtyPerSecond) {
    ASSERT_EQ(describe(call("window_open", {I(16), I(16)})), "true");
    auto start = std::chrono::steady_clock::now();
    // The first update starts the timing, and the other 60 each wait out a 1/60 s interval.
    for (int i = 0; i < 61; ++i) ASSERT_EQ(describe(call("window_update")), "true");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// In a child process of its own, whose video system no other test has started.
TEST(WindowThread, EndOfThreadClosesTheWindowAndStopsVideo) {
    // The threadsafe style runs the child as a fresh execution of the test binary, so the video
    // system starts there for the first time.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            bool opened = false;
            std::thread([&] { opened = call("window_open", {I(10), I(10)})->as_bool(); }).join();
            std::exit(opened && SDL_WasInit(SDL_INIT_VIDEO) == 0 && !current_frame_buffer() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FrameBufferMemory, UnobtainableSizesThrow) {
    // max × 2 overflows size_t, and 2^40 × 2^20 asks for 2^60 pixels. Both must throw bad_alloc
    // instead of wrapping around.
    EXPECT_THROW(FrameBuffer(std::numeric_limits<size_t>::max(), 2), std::bad_alloc);
    EXPECT_THROW(FrameBuffer(size_t{1} << 40, size_t{1} << 20), std::bad_alloc);
}

}  // namespace
}  // namespace kestrin
