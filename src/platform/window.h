// A native window that shows a pixel buffer and collects keyboard and mouse input,
// over SDL2. A window and the video session it needs belong to the thread that made
// them; every call on them must come from that thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace kestrin {

// The keys whose state a script can read.
enum class WindowKey : uint8_t { A, D, E, F, Q, R, S, W, Up, Down, Left, Right, Space, Enter, Escape };
inline constexpr size_t kWindowKeyCount = 15;

// The video system of one thread. It is started by the first window, not before, so
// a program that never opens a window never touches the display; it shuts down when
// this object is destroyed, which must happen after the thread's last window is gone.
class VideoSession {
public:
    VideoSession() = default;
    ~VideoSession();
    VideoSession(const VideoSession&) = delete;
    VideoSession& operator=(const VideoSession&) = delete;

    // Starts the video system unless it runs already; false when it cannot start.
    // Only a driver that shows windows on a screen (X11, Wayland, the console's DRM)
    // counts, unless SDL_VIDEODRIVER names one. Under X11 a broken connection to the
    // server ends the process at once with exit code 1 and one line on standard error.
    bool start();

private:
    bool started_ = false;
};

// Where the pointer is, in window pixels.
struct PointerPosition {
    int64_t x = 0;
    int64_t y = 0;
};

// The shortest time between the ends of two updates: one sixtieth of a second, as
// the frame-rate limit computes it.
inline constexpr int64_t kFrameIntervalNanos = 16'666'668;

class NativeWindow {
public:
    // A shown window of `width` × `height` pixels with a title bar, not resizable, one
    // screen pixel per buffer pixel, with its renderer and its streaming texture. Null
    // when any part cannot be made; what was made is destroyed again. Pending events
    // are processed once before it returns.
    static std::unique_ptr<NativeWindow> open(VideoSession& video, const std::string& title, int width,
                                              int height);
    ~NativeWindow();
    NativeWindow(const NativeWindow&) = delete;
    NativeWindow& operator=(const NativeWindow&) = delete;

    // Shows `pixels` (width × height values 0x00RRGGBB, row by row; the top byte is not
    // shown), processes pending events, then waits until a frame interval has passed
    // since the end of the previous update (or since the window was made). Errors of
    // the video system while showing are ignored.
    void update(const uint32_t* pixels);

    // The input as of the last event processing. Closing the window (from its close
    // button, the window manager or a quit request) clears the open flag.
    bool is_open() const { return open_; }
    bool key_down(WindowKey key) const { return keys_down_[static_cast<size_t>(key)]; }
    bool left_button_down() const { return left_button_down_; }
    // Clamped into the window: x in 0..width-1, y in 0..height-1.
    PointerPosition pointer() const { return pointer_; }

private:
    NativeWindow(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture, int width, int height);
    void process_events();
    void read_pointer();
    void wait_for_frame_end();

    SDL_Window* window_;
    SDL_Renderer* renderer_;
    SDL_Texture* texture_;
    int width_;
    int height_;
    uint32_t window_id_;
    bool open_ = true;
    bool keys_down_[kWindowKeyCount] = {};
    bool left_button_down_ = false;
    PointerPosition pointer_;
    timespec last_frame_end_{};
};

}  // namespace kestrin
