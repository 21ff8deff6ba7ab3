#include "platform/window.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/console_io.h"
#include "platform/interrupt.h"
#include "platform/shared_library.h"
#include "platform/terminal.h"

namespace kestrin {
namespace {

// The SDL functions the window uses. The library (with the fifty libraries it needs)
// is loaded when a script first opens a window, not at start-up: most scripts never
// do, and loading it would slow every start.
struct Sdl {
    decltype(&SDL_SetHintWithPriority) set_hint_with_priority;
    decltype(&SDL_InitSubSystem) init_sub_system;
    decltype(&SDL_GetNumVideoDrivers) get_num_video_drivers;
    decltype(&SDL_GetVideoDriver) get_video_driver;
    decltype(&SDL_GetCurrentVideoDriver) get_current_video_driver;
    decltype(&SDL_Quit) quit;
    decltype(&SDL_CreateWindow) create_window;
    decltype(&SDL_CreateRenderer) create_renderer;
    decltype(&SDL_CreateTexture) create_texture;
    decltype(&SDL_SetTextureBlendMode) set_texture_blend_mode;
    decltype(&SDL_DestroyTexture) destroy_texture;
    decltype(&SDL_DestroyRenderer) destroy_renderer;
    decltype(&SDL_DestroyWindow) destroy_window;
    decltype(&SDL_GetWindowID) get_window_id;
    decltype(&SDL_UpdateTexture) update_texture;
    decltype(&SDL_RenderCopy) render_copy;
    decltype(&SDL_RenderPresent) render_present;
    decltype(&SDL_PollEvent) poll_event;
    decltype(&SDL_GetGlobalMouseState) get_global_mouse_state;
    decltype(&SDL_GetWindowPosition) get_window_position;
};

// The loaded library, or null when it cannot be loaded. A load that fails for lack of
// memory throws std::bad_alloc and is tried again next time.
const Sdl* load_sdl() {
    static const Sdl* const loaded = []() -> const Sdl* {
        static SharedLibrary library;
        static Sdl api;
        if (!library.open({"libSDL2-2.0.so.0"}) ||
            !library.bind({"SDL_SetHintWithPriority", "SDL_InitSubSystem", "SDL_GetNumVideoDrivers",
                           "SDL_GetVideoDriver", "SDL_GetCurrentVideoDriver", "SDL_Quit", "SDL_CreateWindow",
                           "SDL_CreateRenderer", "SDL_CreateTexture", "SDL_SetTextureBlendMode",
                           "SDL_DestroyTexture", "SDL_DestroyRenderer", "SDL_DestroyWindow", "SDL_GetWindowID",
                           "SDL_UpdateTexture", "SDL_RenderCopy", "SDL_RenderPresent", "SDL_PollEvent",
                           "SDL_GetGlobalMouseState", "SDL_GetWindowPosition"},
                          api.set_hint_with_priority, api.init_sub_system, api.get_num_video_drivers,
                          api.get_video_driver, api.get_current_video_driver, api.quit, api.create_window,
                          api.create_renderer, api.create_texture, api.set_texture_blend_mode, api.destroy_texture,
                          api.destroy_renderer, api.destroy_window, api.get_window_id, api.update_texture,
                          api.render_copy, api.render_present, api.poll_event, api.get_global_mouse_state,
                          api.get_window_position))
            return nullptr;
        return &api;
    }();
    return loaded;
}

// Only reached once `VideoSession::start` has loaded the library.
const Sdl& sdl() { return *load_sdl(); }

// The video drivers to try when SDL_VIDEODRIVER names none: those that show a window
// to someone, in the video system's own order. The offscreen and dummy drivers
// would make a window nobody sees or can close. Wayland needs WAYLAND_DISPLAY: without
// it the library falls back to a default socket and, when XDG_RUNTIME_DIR is unset
// too, complains on standard error. Empty when no driver is left.
std::string visible_video_drivers() {
    const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
    bool wayland_announced = wayland_display && *wayland_display;
    std::string list;
    for (int i = 0, n = sdl().get_num_video_drivers(); i < n; ++i) {
        const char* name = sdl().get_video_driver(i);
        if (!name) continue;
        std::string_view driver = name;
        if (driver == "offscreen" || driver == "dummy" || driver == "evdev") continue;
        if (driver == "wayland" && !wayland_announced) continue;
        if (!list.empty()) list += ',';
        list += driver;
    }
    return list;
}

// The Xlib that the video system loaded, for its handler of a broken connection.
struct Xlib {
    decltype(&XSetIOErrorHandler) set_io_error_handler = nullptr;
    decltype(&XDisplayString) display_string = nullptr;
};
Xlib xlib;

// Xlib's own handler for a broken connection to the X server calls exit(), which runs
// this thread's window destructor, and that waits on the dead connection for ever.
// This one ends the run at once instead, as a failed run ends: the terminal given
// back, one line on standard error, exit code 1.
int end_run_on_lost_display(Display* display) {
    restore_terminal();
    std::fflush(nullptr);
    write_stderr("Error: lost the connection to display " + std::string(xlib.display_string(display)) + "\n");
    _exit(1);
}

void hook_lost_display() {
    static SharedLibrary library;
    if (!xlib.set_io_error_handler &&
        (!library.open({"libX11.so.6"}) ||
         !library.bind({"XSetIOErrorHandler", "XDisplayString"}, xlib.set_io_error_handler, xlib.display_string)))
        return;
    xlib.set_io_error_handler(end_run_on_lost_display);
}

// The key label (not the physical position) of each WindowKey, in enum order.
constexpr SDL_Keycode kKeyLabels[kWindowKeyCount] = {
    SDLK_a,  SDLK_d,    SDLK_e,    SDLK_f,     SDLK_q,     SDLK_r,      SDLK_s,      SDLK_w,
    SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, SDLK_SPACE, SDLK_RETURN, SDLK_ESCAPE,
};

timespec monotonic_now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

timespec plus_nanos(timespec t, int64_t nanos) {
    constexpr long kSecond = 1'000'000'000L;
    t.tv_sec += static_cast<time_t>(nanos / kSecond);
    t.tv_nsec += static_cast<long>(nanos % kSecond);
    if (t.tv_nsec >= kSecond) {
        t.tv_nsec -= kSecond;
        ++t.tv_sec;
    }
    return t;
}

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

void destroy_parts(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture) {
    if (texture) sdl().destroy_texture(texture);
    if (renderer) sdl().destroy_renderer(renderer);
    if (window) sdl().destroy_window(window);
}

// Without vsync, so the frame-rate limit alone paces updates; a hardware renderer
// when there is one, else the software one.
SDL_Renderer* make_renderer(SDL_Window* window) {
    if (SDL_Renderer* r = sdl().create_renderer(window, -1, SDL_RENDERER_ACCELERATED)) return r;
    return sdl().create_renderer(window, -1, SDL_RENDERER_SOFTWARE);
}

}  // namespace

VideoSession::~VideoSession() {
    if (started_) sdl().quit();
}

bool VideoSession::start() {
    if (started_) return true;
    if (!load_sdl()) return false;
    // Without this the video system turns Ctrl-C into a quit event, and the process
    // would no longer end on it; no environment setting may undo it.
    sdl().set_hint_with_priority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    const char* named = std::getenv("SDL_VIDEODRIVER");
    std::string drivers = named && *named ? std::string(named) : visible_video_drivers();
    sdl().set_hint_with_priority(SDL_HINT_VIDEODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
    started_ = !drivers.empty() && sdl().init_sub_system(SDL_INIT_VIDEO) == 0;
    if (!started_) {
        sdl().quit();  // frees the hints
        return false;
    }
    if (std::string_view(sdl().get_current_video_driver()) == "x11") hook_lost_display();
    return true;
}

std::unique_ptr<NativeWindow> NativeWindow::open(VideoSession& video, const std::string& title, int width,
                                                 int height) {
    // The texture's row stride in bytes must fit an int.
    if (width <= 0 || height <= 0 || width > INT_MAX / 4) return nullptr;
    if (!video.start()) return nullptr;
    SDL_Window* window = sdl().create_window(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                                          height, SDL_WINDOW_SHOWN);
    SDL_Renderer* renderer = window ? make_renderer(window) : nullptr;
    SDL_Texture* texture = renderer ? sdl().create_texture(renderer, SDL_PIXELFORMAT_ARGB8888,
                                                        SDL_TEXTUREACCESS_STREAMING, width, height)
                                    : nullptr;
    // The top byte of a pixel is carried but never shown, so it must not act as alpha.
    if (!texture || sdl().set_texture_blend_mode(texture, SDL_BLENDMODE_NONE) != 0) {
        destroy_parts(window, renderer, texture);
        return nullptr;
    }
    std::unique_ptr<NativeWindow> made(new (std::nothrow) NativeWindow(window, renderer, texture, width, height));
    if (!made) {
        destroy_parts(window, renderer, texture);
        return nullptr;
    }
    made->process_events();
    return made;
}

NativeWindow::NativeWindow(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture, int width,
                           int height)
    : window_(window),
      renderer_(renderer),
      texture_(texture),
      width_(width),
      height_(height),
      window_id_(sdl().get_window_id(window)),
      last_frame_end_(monotonic_now()) {}

NativeWindow::~NativeWindow() { destroy_parts(window_, renderer_, texture_); }

void NativeWindow::update(const uint32_t* pixels) {
    sdl().update_texture(texture_, nullptr, pixels, width_ * 4);
    sdl().render_copy(renderer_, texture_, nullptr, nullptr);
    sdl().render_present(renderer_);
    process_events();
    wait_for_frame_end();
}

void NativeWindow::process_events() {
    SDL_Event e;
    while (sdl().poll_event(&e)) {
        switch (e.type) {
            case SDL_QUIT: open_ = false; break;
            case SDL_WINDOWEVENT:
                if (e.window.windowID == window_id_ && e.window.event == SDL_WINDOWEVENT_CLOSE) open_ = false;
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                const SDL_Keycode* end = kKeyLabels + kWindowKeyCount;
                const SDL_Keycode* found = std::find(kKeyLabels, end, e.key.keysym.sym);
                if (found != end) keys_down_[found - kKeyLabels] = e.type == SDL_KEYDOWN;
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (e.button.button == SDL_BUTTON_LEFT) left_button_down_ = e.type == SDL_MOUSEBUTTONDOWN;
                break;
            default: break;
        }
    }
    read_pointer();
}

// The pointer's position on the screen minus the window's: the window-relative
// position the video system keeps goes stale once the pointer leaves the window.
void NativeWindow::read_pointer() {
    int screen_x = 0, screen_y = 0, window_x = 0, window_y = 0;
    sdl().get_global_mouse_state(&screen_x, &screen_y);
    sdl().get_window_position(window_, &window_x, &window_y);
    pointer_.x = std::clamp<int64_t>(int64_t{screen_x} - window_x, 0, width_ - 1);
    pointer_.y = std::clamp<int64_t>(int64_t{screen_y} - window_y, 0, height_ - 1);
}

// Sleeps to an absolute deadline, so the interval counts from the end of the previous
// update however long drawing and showing took.
void NativeWindow::wait_for_frame_end() {
    timespec deadline = plus_nanos(last_frame_end_, kFrameIntervalNanos);
    if (before(monotonic_now(), deadline)) {
        // Ctrl-C in the shell cuts the wait short, as it does for sleep.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR &&
               !interrupt_raised()) {
        }
    }
    last_frame_end_ = monotonic_now();
}

}  // namespace kestrin
