/*
 * Keeps the pixels in one row-major vector whose size comes from a checked multiply and a memory
 * check. Draws by clipping coordinates to the buffer before writing.
 */
#include "builtins/frame_buffer.h"

#include <algorithm>
#include <new>

#include "platform/memory_limit.h"

namespace kestrin {
namespace {

struct Span {
    size_t begin;
    size_t end;
};

// [start, start + length) clipped to [0, limit); empty when nothing is left or the
// end lies beyond the 64-bit range.
Span clip(int64_t start, int64_t length, size_t limit) {
    int64_t stop = 0;
    // Clipping: clip(-3, 5, 10) gives stop 2 and span [0, 2). clip(8, 5, 10) gives [8, 10).
    // clip(12, 3, 10) clamps both ends to 10, which is empty.
    if (length <= 0 || __builtin_add_overflow(start, length, &stop) || stop <= 0) return {0, 0};
    size_t begin = start < 0 ? 0 : std::min(static_cast<size_t>(start), limit);
    size_t end = std::min(static_cast<size_t>(stop), limit);
    // max keeps end from falling below begin when start lies past the limit.
    return {begin, std::max(begin, end)};
}

size_t pixel_count(size_t width, size_t height) {
    size_t count = 0;
    // A width × height that overflows throws bad_alloc, just as running out of memory would,
    // before require_memory checks count pixels of four bytes each.
    if (__builtin_mul_overflow(width, height, &count)) throw std::bad_alloc();
    require_memory(count, sizeof(uint32_t));
    return count;
}

}  // namespace

FrameBuffer::FrameBuffer(size_t width, size_t height)
    : width_(width), height_(height), pixels_(pixel_count(width, height), 0) {}

void FrameBuffer::set_pixel(int64_t x, int64_t y, uint32_t color) {
    if (x < 0 || y < 0 || static_cast<size_t>(x) >= width_ || static_cast<size_t>(y) >= height_) return;
    pixels_[static_cast<size_t>(y) * width_ + static_cast<size_t>(x)] = color;
}

void FrameBuffer::fill_rect(int64_t x, int64_t y, int64_t w, int64_t h, uint32_t color) {
    Span cols = clip(x, w, width_);
    Span rows = clip(y, h, height_);
    // An empty column span returns here; an empty row span simply makes the loop run zero times.
    if (cols.begin == cols.end) return;
    for (size_t row = rows.begin; row < rows.end; ++row) {
        uint32_t* line = pixels_.data() + row * width_;
        std::fill(line + cols.begin, line + cols.end, color);
    }
}

void FrameBuffer::fill(uint32_t color) { std::fill(pixels_.begin(), pixels_.end(), color); }

}  // namespace kestrin
