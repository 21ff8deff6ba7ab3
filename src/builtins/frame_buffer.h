// The pixels of a window, and drawing into them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrin {

// width × height pixels 0x00RRGGBB (the top byte is carried but not shown), row by
// row from the top-left corner: pixel (x, y) is at index y × width + x. Drawing is
// clipped to the buffer, and costs time in proportion to what it changes.
class FrameBuffer {
public:
    // All black. Throws std::bad_alloc when the pixels cannot be had.
    FrameBuffer(size_t width, size_t height);

    size_t width() const { return width_; }
    size_t height() const { return height_; }
    const uint32_t* data() const { return pixels_.data(); }
    // Requires x < width and y < height.
    uint32_t at(size_t x, size_t y) const { return pixels_[y * width_ + x]; }

    // Nothing outside the buffer.
    void set_pixel(int64_t x, int64_t y, uint32_t color);
    // Every pixel (px, py) with x ≤ px < x + w and y ≤ py < y + h inside the buffer.
    // Nothing when w or h is not positive, or when x + w or y + h lies beyond the
    // 64-bit range.
    void fill_rect(int64_t x, int64_t y, int64_t w, int64_t h, uint32_t color);
    void fill(uint32_t color);

private:
    size_t width_;
    size_t height_;
    std::vector<uint32_t> pixels_;
};

}  // namespace kestrin
