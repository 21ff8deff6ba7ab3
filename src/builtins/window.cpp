// Pixel window builtins: window_open, window_update, window_close, window_is_open,
// window_key, window_mouse, window_mouse_down, pixel, rect, fill.
//
// Each thread has at most one window. Without one, every builtin does nothing and
// gives null, false or [0, 0]. Drawing changes only the buffer; the window shows it at
// the next window_update, which is also the only place (besides window_open) where
// input is read, so input read between two updates never changes.

#include "builtins/window.h"

#include <climits>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "builtins/args.h"
#include "builtins/families.h"

namespace kestrin {
namespace {

// A native window with the pixel buffer drawn into it; both are made at once in `open_window`,
// with the buffer sized to the window.
struct WindowState {
    std::unique_ptr<NativeWindow> window;
    FrameBuffer buffer;
};

struct ThreadWindow {
    VideoSession video;  // declared first, so it shuts down after the window is gone
    // Null when this thread has no window; every builtin checks it first.
    std::unique_ptr<WindowState> current;
};

ThreadWindow& thread_window() {
    // Made on first use in each thread and destroyed when that thread ends.
    thread_local ThreadWindow state;
    return state;
}

// The pointer stays valid until `window_close` or the next successful `window_open` on this
// thread.
WindowState* current_window() { return thread_window().current.get(); }

constexpr std::string_view kDefaultTitle = "Kestrin";

struct NamedColor {
    std::string_view name;
    uint32_t rgb;
};

// Names match exactly and case-sensitively, so "Red" is not red and `color_to_rgb` gives white for
// it.
constexpr NamedColor kColors[] = {
    {"red", 0xFF0000},  {"green", 0x00FF00},   {"blue", 0x0000FF}, {"yellow", 0xFFFF00},
    {"cyan", 0x00FFFF}, {"magenta", 0xFF00FF}, {"white", 0xFFFFFF}, {"black", 0x000000},
    {"gray", 0x808080}, {"grey", 0x808080},    {"orange", 0xFF8000},
};

struct NamedKey {
    std::string_view name;
    WindowKey key;
};

// Only these names map to keys; "A" or "Up" gives no key.
constexpr NamedKey kKeys[] = {
    {"a", WindowKey::A},         {"d", WindowKey::D},          {"e", WindowKey::E},
    {"f", WindowKey::F},         {"q", WindowKey::Q},          {"r", WindowKey::R},
    {"s", WindowKey::S},         {"w", WindowKey::W},          {"up", WindowKey::Up},
    {"down", WindowKey::Down},   {"left", WindowKey::Left},    {"right", WindowKey::Right},
    {"space", WindowKey::Space}, {"enter", WindowKey::Enter},  {"esc", WindowKey::Escape},
};

// A window side: a positive pixel count that the video system can take.
bool usable_side(uint64_t pixels) { return pixels > 0 && pixels <= INT_MAX; }

// Replaces this thread's window with a new one; on any failure the old one stays.
bool open_window(const std::string& title, uint64_t width, uint64_t height) {
    // The upper bound keeps the `int` casts below exact; zero, such as a width given as 0, is
    // rejected.
    if (!usable_side(width) || !usable_side(height)) return false;
    ThreadWindow& thread = thread_window();
    std::unique_ptr<NativeWindow> window =
        NativeWindow::open(thread.video, title, static_cast<int>(width), static_cast<int>(height));
    // A failed open leaves `current` as it was.
    if (!window) return false;
    try {
        auto made = std::make_unique<WindowState>(WindowState{std::move(window), FrameBuffer(width, height)});
        thread.current = std::move(made);  // the old window closes only now
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

int64_t coordinate(Args args, size_t i) { return saturate<int64_t>(num_arg(args, i).value_or(0)); }

std::optional<Value> builtin_window_open(Args args) {
    // A missing or non-number width or height takes the default of 640 by 480.
    uint64_t width = saturate<uint64_t>(num_arg(args, 0).value_or(640));
    uint64_t height = saturate<uint64_t>(num_arg(args, 1).value_or(480));
    // The title may be any value, shown by its display text.
    std::string title = args.size() > 2 ? args[2].to_display_string() : std::string(kDefaultTitle);
    return Value::boolean(open_window(title, width, height));
}

std::optional<Value> builtin_window_update(Args) {
    WindowState* w = current_window();
    if (!w) return Value::boolean(false);
    w->window->update(w->buffer.data());
    // The result is whether the window is still open after this update; a window closed by its
    // user stays current until `window_close`.
    return Value::boolean(w->window->is_open());
}

std::optional<Value> builtin_window_close(Args) {
    // Does nothing when there is no window.
    thread_window().current.reset();
    return Value::null();
}

std::optional<Value> builtin_window_is_open(Args) {
    WindowState* w = current_window();
    return Value::boolean(w && w->window->is_open());
}

std::optional<Value> builtin_window_key(Args args) {
    if (args.empty() || !args[0].is_string()) return std::nullopt;
    // The key name is resolved before the window is checked, so a non-string name gives nullopt
    // even with no window, and an unknown name gives false.
    std::optional<WindowKey> key = window_key_code(args[0].as_string());
    WindowState* w = current_window();
    return Value::boolean(key && w && w->window->key_down(*key));
}

std::optional<Value> builtin_window_mouse(Args) {
    PointerPosition at;
    if (WindowState* w = current_window()) at = w->window->pointer();
    return Value::list({Value::integer(at.x), Value::integer(at.y)});
}

std::optional<Value> builtin_window_mouse_down(Args) {
    WindowState* w = current_window();
    return Value::boolean(w && w->window->left_button_down());
}

std::optional<Value> builtin_pixel(Args args) {
    WindowState* w = current_window();
    // With fewer than three arguments nothing is drawn.
    if (w && args.size() >= 3) w->buffer.set_pixel(coordinate(args, 0), coordinate(args, 1), color_to_rgb(args[2]));
    return Value::null();
}

std::optional<Value> builtin_rect(Args args) {
    WindowState* w = current_window();
    if (w && args.size() >= 5)
        w->buffer.fill_rect(coordinate(args, 0), coordinate(args, 1), coordinate(args, 2), coordinate(args, 3),
                            color_to_rgb(args[4]));
    return Value::null();
}

std::optional<Value> builtin_fill(Args args) {
    // With no argument the buffer is filled with 0, which is black.
    if (WindowState* w = current_window()) w->buffer.fill(args.empty() ? 0 : color_to_rgb(args[0]));
    return Value::null();
}

}  // namespace

uint32_t color_to_rgb(const Value& color) {
    // An Int keeps its low 32 bits as given, so -1 becomes 0xFFFFFFFF and 0xFF8000 is the same as
    // "orange"; a Float is neither Int nor string and gives black.
    if (color.is_int()) return static_cast<uint32_t>(color.as_int());
    if (!color.is_string()) return 0x000000;
    for (const NamedColor& c : kColors)
        if (c.name == color.as_string()) return c.rgb;
    return 0xFFFFFF;
}

std::optional<WindowKey> window_key_code(std::string_view name) {
    for (const NamedKey& k : kKeys)
        if (k.name == name) return k.key;
    return std::nullopt;
}

const FrameBuffer* current_frame_buffer() {
    WindowState* w = current_window();
    // Valid only until the window is closed or replaced.
    return w ? &w->buffer : nullptr;
}

void register_window_builtins(BuiltinTable& t) {
    t.add("window_open", builtin_window_open);
    t.add("window_update", builtin_window_update);
    t.add("window_close", builtin_window_close);
    t.add("window_is_open", builtin_window_is_open);
    t.add("window_key", builtin_window_key);
    t.add("window_mouse", builtin_window_mouse);
    t.add("window_mouse_down", builtin_window_mouse_down);
    t.add("pixel", builtin_pixel);
    t.add("rect", builtin_rect);
    t.add("fill", builtin_fill);
}

}  // namespace kestrin
