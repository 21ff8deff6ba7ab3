// Process builtins: exec, exit, beep.

#include <cstdio>
#include <cstdlib>

#include "builtins/args.h"
#include "builtins/families.h"
#include "platform/child_process.h"
#include "platform/tone.h"
#include "support/utf8.h"

namespace kestrin {
namespace {

std::optional<Value> builtin_exec(Args args) {
    if (args.empty() || !args[0].is_string()) return std::nullopt;
    // The text runs as a shell command; a failed run gives null, and the output passes through
    // utf8::sanitize before it becomes a string.
    Result<ProgramOutput> run = run_program({"/bin/sh", "-c", std::string(args[0].as_string())});
    if (!run) return Value::null();
    return Value::string(utf8::sanitize(run->out));
}

[[noreturn]] void end_process(int code) {
    std::fflush(nullptr);
    std::exit(code);
}

std::optional<Value> builtin_exit(Args args) {
    // When num_arg gives no number the exit code is 0; other codes saturate to the int32 range.
    end_process(saturate<int32_t>(num_arg(args, 0).value_or(0)));
}

// The pitch is kept within what a tone generator accepts: 37 to 32767 hertz.
uint32_t tone_hertz(Args args) {
    std::optional<double> hz = num_arg(args, 0);
    if (!hz) return 440;
    uint32_t v = saturate<uint32_t>(*hz);
    // Example: 20 is raised to 37 and 40000 lowered to 32767; with no pitch the tone is 440.
    return v < 37 ? 37 : v > 32767 ? 32767 : v;
}

std::optional<Value> builtin_beep(Args args) {
    // The second argument defaults to 200 when num_arg gives none.
    play_tone(tone_hertz(args), saturate<uint32_t>(num_arg(args, 1).value_or(200)));
    return Value::null();
}

}  // namespace

void register_process_builtins(BuiltinTable& t) {
    t.add("exec", builtin_exec);
    t.add("exit", builtin_exit);
    t.add("beep", builtin_beep);
}

}  // namespace kestrin
