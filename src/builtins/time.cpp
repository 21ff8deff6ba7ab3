// Clock builtins: now, timestamp, ticks, date, date_format, sleep.

#include <chrono>
#include <ctime>

#include "builtins/args.h"
#include "builtins/clock.h"
#include "builtins/families.h"
#include "platform/local_time.h"
#include "platform/sleep.h"

namespace kestrin {
namespace {

timespec wall_clock() {
    timespec now{};
    // If reading the clock fails, the zeroed time, the epoch, is returned.
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

std::optional<Value> local_time_text(std::string_view format) {
    // When `format_local_time` gives nothing, the result is null rather than nullopt, so the call
    // still counts as handled.
    std::optional<std::string> text = format_local_time(format, std::time(nullptr));
    if (!text) return Value::null();
    return Value::string(*text);
}

std::optional<Value> builtin_now(Args) { return Value::integer(epoch_millis(wall_clock())); }

std::optional<Value> builtin_timestamp(Args) { return Value::integer(epoch_seconds(wall_clock())); }

std::optional<Value> builtin_ticks(Args) {
    auto start = start_instant();  // before reading the clock, so the first call gives 0
    // The steady clock never goes back, so ticks never decrease even when the wall clock is
    // changed.
    return Value::integer(whole_millis(std::chrono::steady_clock::now() - start));
}

// Year-month-day and 24-hour time, in local time.
std::optional<Value> builtin_date(Args) { return local_time_text("%Y-%m-%d %H:%M:%S"); }

std::optional<Value> builtin_date_format(Args args) {
    if (args.empty() || !args[0].is_string()) return std::nullopt;
    return local_time_text(args[0].as_string());
}

std::optional<Value> builtin_sleep(Args args) {
    // A missing or non-number argument does not sleep at all, and the call gives null either way.
    if (std::optional<double> ms = num_arg(args, 0)) sleep_millis(saturate<uint64_t>(*ms));
    return Value::null();
}

}  // namespace

void register_time_builtins(BuiltinTable& t) {
    t.add("now", builtin_now);
    t.add("timestamp", builtin_timestamp);
    t.add("ticks", builtin_ticks);
    t.add("date", builtin_date);
    t.add("date_format", builtin_date_format);
    t.add("sleep", builtin_sleep);
}

}  // namespace kestrin
