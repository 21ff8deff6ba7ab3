// Terminal builtins: key, at/draw, clear, color, screen_size, game_init, game_end.
//
// Escape sequences always go to standard output, whatever it is, so a redirected run
// records exactly what a terminal would have received.

#include <atomic>
#include <cstdint>

#include "builtins/args.h"
#include "builtins/clock.h"
#include "builtins/families.h"
#include "platform/terminal.h"

namespace kestrin {
namespace {

// True from the moment the program first puts the terminal into raw mode until
// `game_end`; it stays true when switching failed, so nothing retries before then.
constinit std::atomic<bool> raw_mode_on{false};

void ensure_raw_mode() {
    if (!raw_mode_on.exchange(true)) enter_raw_mode();
}

// A coordinate of `at`: 0..65535, truncated; 0 when absent.
unsigned coordinate(Args args, size_t i) { return saturate<uint16_t>(num_arg(args, i).value_or(0)); }

int color_code(std::string_view name) {
    struct Entry {
        std::string_view name;
        int code;
    };
    static constexpr Entry kColors[] = {
        {"red", 31},  {"green", 32}, {"yellow", 33}, {"blue", 34}, {"magenta", 35},
        {"cyan", 36}, {"white", 37}, {"gray", 90},   {"grey", 90},
    };
    for (const Entry& e : kColors)
        if (e.name == name) return e.code;
    return 0;
}

std::optional<Value> builtin_key(Args) {
    ensure_raw_mode();
    // Without a terminal there are no key strokes; lines meant for `input` stay unread.
    if (!stdin_is_terminal()) return Value::string("");
    return Value::string(read_key());
}

std::optional<Value> builtin_at(Args args) {
    if (args.size() < 3) return std::nullopt;
    std::string text = cursor_to(coordinate(args, 0), coordinate(args, 1));
    args[2].append_display(text);
    write_screen(text);
    return Value::null();
}

std::optional<Value> builtin_clear(Args) {
    write_screen(std::string(kClearScreen) + cursor_to(0, 0));
    return Value::null();
}

std::optional<Value> builtin_color(Args args) {
    if (args.size() < 2 || !args[1].is_string()) return std::nullopt;
    std::string text = "\x1b[" + std::to_string(color_code(args[1].as_string())) + "m";
    args[0].append_display(text);
    text += "\x1b[0m";
    return Value::string(text);
}

std::optional<Value> builtin_screen_size(Args) {
    TerminalSize size = terminal_size().value_or(TerminalSize{80, 24});
    return Value::list({Value::integer(size.columns), Value::integer(size.rows)});
}

std::optional<Value> builtin_game_init(Args) {
    start_instant();  // `ticks` counts from here unless it already ran
    ensure_raw_mode();
    change_screen(std::string(kTakeScreen) + std::string(kClearScreen), true);
    return Value::null();
}

std::optional<Value> builtin_game_end(Args) {
    change_screen(kGiveBackScreen, false);
    leave_raw_mode();
    raw_mode_on.store(false);
    return Value::null();
}

}  // namespace

void register_terminal_builtins(BuiltinTable& t) {
    t.add("key", builtin_key);
    t.add("at", builtin_at);
    t.add("draw", builtin_at);
    t.add("clear", builtin_clear);
    t.add("color", builtin_color);
    t.add("screen_size", builtin_screen_size);
    t.add("game_init", builtin_game_init);
    t.add("game_end", builtin_game_end);
}

}  // namespace kestrin
