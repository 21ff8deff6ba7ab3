// The generator and the random builtins: rand/random, randint, choice, shuffle.

#include "builtins/random.h"

#include <utility>

#include "builtins/args.h"
#include "builtins/families.h"

namespace kestrin {
namespace {

constexpr uint64_t kGoldenRatio = 0x9E3779B97F4A7C15ull;

// 0 until the first draw; xorshift never maps a non-zero state to 0.
uint64_t rng_state = 0;

}  // namespace

uint64_t xorshift_step(uint64_t x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

uint64_t seed_from_clock(const timespec& now) {
    // A time before the epoch cannot become an unsigned count, so a fixed constant is the seed
    // instead.
    if (now.tv_sec < 0) return kGoldenRatio;
    uint64_t nanos = static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
    // Setting the low bit keeps the seed non-zero, since 0 marks an unseeded generator and
    // xorshift would keep it at 0.
    return nanos | 1;
}

uint64_t random_u64() {
    // Seeding waits for the first draw, so a state given to set_random_state is used as it is
    // unless it is 0.
    if (rng_state == 0) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        rng_state = seed_from_clock(now);
    }
    rng_state = xorshift_step(rng_state);
    return rng_state;
}

void set_random_state(uint64_t state) { rng_state = state; }

double random_f64() {
    constexpr double kTwoToMinus53 = 1.0 / 9007199254740992.0;
    // Dropping the low 11 bits leaves a 53-bit whole number below 2^53, and scaling it by 2^-53
    // gives an exact double in [0, 1).
    return static_cast<double>(random_u64() >> 11) * kTwoToMinus53;
}

namespace {

// A randint bound: an Int unchanged, a Float truncated with saturation.
std::optional<int64_t> bound_arg(Args args, size_t i) {
    if (i >= args.size()) return std::nullopt;
    if (args[i].is_int()) return args[i].as_int();
    if (args[i].is_float()) return int_of_float(args[i].as_float());
    return std::nullopt;
}

std::optional<Value> builtin_rand(Args) { return Value::floating(random_f64()); }

std::optional<Value> builtin_randint(Args args) {
    std::optional<int64_t> a = bound_arg(args, 0), b = bound_arg(args, 1);
    if (!a || !b) return std::nullopt;
    // Bounds in the wrong order give the first bound without a draw.
    if (*b < *a) return Value::integer(*a);
    // Example: randint(1, 6) gives span 6 and offset draw % 6 in 0..5, so the result is 1..6. The
    // arithmetic is unsigned, so spans across the whole Int range stay exact.
    uint64_t span = static_cast<uint64_t>(*b) - static_cast<uint64_t>(*a) + 1;
    // A span of 0 means all 2^64 values: the raw draw is already uniform over them.
    uint64_t draw = random_u64();
    uint64_t offset = span == 0 ? draw : draw % span;
    return Value::integer(static_cast<int64_t>(static_cast<uint64_t>(*a) + offset));
}

std::optional<Value> builtin_choice(Args args) {
    if (args.empty() || !args[0].is_list()) return std::nullopt;
    const std::vector<Value>& items = args[0].list_items();
    // An empty list gives null.
    if (items.empty()) return Value::null();
    return items[random_u64() % items.size()];
}

std::optional<Value> builtin_shuffle(Args args) {
    if (args.empty() || !args[0].is_list()) return std::nullopt;
    // The shuffle works on a copy of the items, and the result is a new list.
    std::vector<Value> items = args[0].list_items();
    // From the end down, each position swaps with a random one at or before it, a Fisher–Yates
    // shuffle; lists of 0 or 1 items skip the loop.
    for (size_t i = items.size(); i >= 2; --i) {
        size_t j = random_u64() % i;
        std::swap(items[i - 1], items[j]);
    }
    return Value::list(std::move(items));
}

}  // namespace

void register_random_builtins(BuiltinTable& t) {
    t.add("rand", builtin_rand);
    // rand and random are the same builtin.
    t.add("random", builtin_rand);
    t.add("randint", builtin_randint);
    t.add("choice", builtin_choice);
    t.add("shuffle", builtin_shuffle);
}

}  // namespace kestrin
