/*
 * Sets up an SDL renderer over either a software surface or a desktop window and hands it to a
 * SceneRenderer, which does the drawing. Offscreen, the surface follows the engine's screen size
 * and is replaced when that changes; with a window it is the other way round, and a resize sets
 * the engine's screen. In a window, input flows from SDL's event queue through the feed. Both
 * opening functions build the object step by step and throw DisplayError, leaving the destructor
 * to release what was already made.
 */
#include "display/Display.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdlib>

#include "engine/Screen.h"

namespace keel::display {
namespace {

std::string SdlError(const char* what) {
    return std::string(what) + ": " + SDL_GetError();
}

}  // namespace

std::unique_ptr<Display> Display::OpenOffscreen() {
    std::unique_ptr<Display> display(new Display());
    if (!TTF_WasInit() && TTF_Init() != 0) throw DisplayError(SdlError("cannot start SDL_ttf"));
    display->MakeOffscreenTarget(engine::Screen::width(), engine::Screen::height());
    return display;
}

void Display::MakeOffscreenTarget(int width, int height) {
    // Goes from user to used: the painter works on the renderer, and the renderer draws into the
    // surface. The pointer is cleared below so that a throw on the way does not make the
    // destructor free the old renderer again.
    painter.reset();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
    renderer = nullptr;
    // The size is at least 1 x 1. RGBA32 means the bytes lie as R, G, B, A in memory on either
    // endianness, which lets ReadPixels copy rows unchanged.
    surface = SDL_CreateRGBSurfaceWithFormat(0, std::max(1, width), std::max(1, height), 32,
                                             SDL_PIXELFORMAT_RGBA32);
    if (!surface) throw DisplayError(SdlError("cannot make an offscreen surface"));
    renderer = SDL_CreateSoftwareRenderer(surface);
    if (!renderer) throw DisplayError(SdlError("cannot make a software renderer"));
    painter = std::make_unique<SceneRenderer>(renderer);
}

std::unique_ptr<Display> Display::OpenWindow(const std::string& title, int width, int height,
                                             bool mouseAsTouch) {
    // The program keeps its own Ctrl-C handling; a finger is a touch, not also a mouse.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, mouseAsTouch ? "1" : "0");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");  // the engine paces its frames
    // A desktop's display server, unless SDL_VIDEODRIVER names another way (a device's KMS):
    // without one SDL would take over the console or draw nowhere.
    if (!std::getenv("SDL_VIDEODRIVER")) {
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        const char* x11 = std::getenv("DISPLAY");
        // A variable that is set but empty counts as no display.
        const bool hasWayland = wayland && *wayland, hasX11 = x11 && *x11;
        if (!hasWayland && !hasX11)
            throw DisplayError(
                "cannot open a window: no display (neither DISPLAY nor "
                "WAYLAND_DISPLAY is set)");
        SDL_SetHint(SDL_HINT_VIDEODRIVER, hasWayland && hasX11 ? "wayland,x11"
                                          : hasWayland         ? "wayland"
                                                               : "x11");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        throw DisplayError(SdlError("cannot open a window (no display?)"));
    std::unique_ptr<Display> display(new Display());
    // Set before the next step that can throw, so that the destructor shuts SDL down if opening
    // fails later.
    display->videoStarted = true;
    if (!TTF_WasInit() && TTF_Init() != 0) throw DisplayError(SdlError("cannot start SDL_ttf"));
    display->window =
        SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                         height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!display->window) throw DisplayError(SdlError("cannot open a window"));
    display->renderer = SDL_CreateRenderer(display->window, -1, SDL_RENDERER_ACCELERATED);
    // Falls back to software drawing where no accelerated renderer can be made.
    if (!display->renderer)
        display->renderer = SDL_CreateRenderer(display->window, -1, SDL_RENDERER_SOFTWARE);
    if (!display->renderer) throw DisplayError(SdlError("cannot draw in the window"));
    int pw = width, ph = height, xw = width, xh = height;
    // Window size and output size differ on a high-DPI desktop: a window of 800 x 600 points may
    // have 1600 x 1200 pixels. The feed is given both, while the engine's screen is set in pixels.
    SDL_GetWindowSize(display->window, &pw, &ph);
    SDL_GetRendererOutputSize(display->renderer, &xw, &xh);
    display->feed.SetWindowSize(pw, ph, xw, xh);
    engine::Screen::SetSize(xw, xh);
    // The callback is stored in the display's own feed, so the raw pointer stays valid as long as
    // the callback exists.
    Display* raw = display.get();
    display->feed.onResize = [raw](int, int) {
        // The sizes passed in are ignored and both are asked from SDL again, since the callback
        // needs points and pixels together.
        int points_w = 1, points_h = 1, pixels_w = 1, pixels_h = 1;
        SDL_GetWindowSize(raw->window, &points_w, &points_h);
        SDL_GetRendererOutputSize(raw->renderer, &pixels_w, &pixels_h);
        raw->feed.SetWindowSize(points_w, points_h, pixels_w, pixels_h);
        engine::Screen::SetSize(pixels_w, pixels_h);  // canvases follow at the next frame
    };
    SDL_StartTextInput();
    display->painter = std::make_unique<SceneRenderer>(display->renderer);
    return display;
}

Display::~Display() {
    painter.reset();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
    if (window) SDL_DestroyWindow(window);
    // The window was the program's only use of SDL: all of it goes (its desktop bus connection
    // too, which only SDL_Quit closes).
    if (videoStarted) SDL_Quit();
}

void Display::DrawFrame() {
    // Replacing the target also replaces the painter, so a reference obtained from scene() before
    // this call must not be kept across a change of screen size.
    if (!window &&
        (surface->w != engine::Screen::width() || surface->h != engine::Screen::height()))
        MakeOffscreenTarget(engine::Screen::width(), engine::Screen::height());
    painter->DrawFrame();
    // SDL may batch draw calls; the flush carries them out, so offscreen the surface holds the
    // finished frame.
    SDL_RenderFlush(renderer);
    if (window) SDL_RenderPresent(renderer);
}

bool Display::PumpEvents() {
    if (!window) return true;
    feed.BeginFrame();
    bool open = true;
    SDL_Event event;
    // The queue is drained even after a close event, so input that arrived with it still reaches
    // the feed.
    while (SDL_PollEvent(&event)) {
        if (!feed.Apply(event)) open = false;
    }
    return open;
}

Pixels Display::ReadPixels() {
    Pixels out;
    if (surface) {
        SDL_RenderFlush(renderer);
        out.width = surface->w;
        out.height = surface->h;
        out.rgba.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4);
        SDL_LockSurface(surface);
        for (int y = 0; y < out.height; ++y) {
            // Copied row by row because the surface's pitch may be larger than width * 4, while
            // the result has no padding between rows.
            const auto* row = static_cast<const uint8_t*>(surface->pixels) +
                              static_cast<size_t>(y) * static_cast<size_t>(surface->pitch);
            std::copy_n(
                row, static_cast<size_t>(out.width) * 4,
                out.rgba.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(y) *
                                                               static_cast<size_t>(out.width) * 4));
        }
        SDL_UnlockSurface(surface);
        return out;
    }
    SDL_GetRendererOutputSize(renderer, &out.width, &out.height);
    out.rgba.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 4);
    // A window's back buffer is read after a present only where the renderer keeps it: draw
    // the frame again first, so the read shows it whatever the driver does.
    painter->DrawFrame();
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGBA32, out.rgba.data(),
                             out.width * 4) != 0)
        throw DisplayError(SdlError("cannot read the frame"));
    // The frame was drawn anew for the read, so it is presented like one from DrawFrame.
    SDL_RenderPresent(renderer);
    return out;
}

void Display::WriteScreenshot(const std::string& path) {
    WritePng(path, ReadPixels());
}

}  // namespace keel::display
