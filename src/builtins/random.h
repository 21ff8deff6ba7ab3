// The process-wide pseudo-random generator behind rand, random, randint, choice and
// shuffle: 64-bit xorshift, seeded from the wall clock on the first draw. Not for
// security; scripts cannot seed it.
#pragma once

#include <cstdint>
#include <ctime>

namespace kestrin {

// One xorshift step (13, 7, 17) of a state.
uint64_t xorshift_step(uint64_t x);

// The seed for a wall-clock reading: nanoseconds since the epoch (wrapping), made
// odd; a reading before the epoch gives the golden-ratio constant.
uint64_t seed_from_clock(const timespec& now);

// Advances the generator (seeding it first) and returns the new state.
uint64_t random_u64();

// A float in [0, 1): the top 53 bits of the next state times 2^-53.
double random_f64();

// Puts the generator in `state`; 0 makes the next draw seed it from the clock again.
// Scripts have no way to call it: it lets tests start from a known state.
void set_random_state(uint64_t state);

}  // namespace kestrin
