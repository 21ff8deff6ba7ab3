// The pixel window builtins' readings of values, and a view of the current window's
// buffer for tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "builtins/frame_buffer.h"
#include "platform/window.h"
#include "runtime/value.h"

namespace kestrin {

// The pixel value of a colour argument: an Int's low 32 bits, a colour name
// ("red", "grey", ...; any other text is white), black for every other kind.
uint32_t color_to_rgb(const Value& color);

// The key that a script names ("a", "up", "esc", ...); no key for any other text.
std::optional<WindowKey> window_key_code(std::string_view name);

// The buffer of this thread's window, or null without a window. For tests, which
// cannot see the screen.
const FrameBuffer* current_frame_buffer();

}  // namespace kestrin
