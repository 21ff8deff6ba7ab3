// A short tone for `beep`.
#pragma once

#include <cstdint>

namespace kestrin {

// Sounds a tone and returns after `millis`. A Linux terminal has no tone of a chosen
// pitch, so `hertz` is not used: the terminal bell goes to the controlling terminal
// when there is one, and the call then waits for the tone's length.
void play_tone(uint32_t hertz, uint32_t millis);

}  // namespace kestrin
