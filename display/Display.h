// Where the scenes are drawn: a window on the desktop that also takes real mouse, touch and
// keyboard input, or an offscreen surface drawn by SDL's software renderer (no display server
// needed), which is how tests read pixels and screenshots are written without a window.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "display/InputFeed.h"
#include "display/PngFile.h"
#include "display/SceneRenderer.h"

struct SDL_Renderer;
struct SDL_Surface;
struct SDL_Window;

namespace keel::display {

// A display that cannot be opened (no display server, no renderer); the text says why.
class DisplayError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Display {
public:
    // An offscreen surface the size of the engine's screen.
    static std::unique_ptr<Display> OpenOffscreen();
    // A window of `width` x `height` pixels; sets the engine's screen to its size. With
    // `mouseAsTouch` the left mouse button is also finger 0 (to try touch-only controls, such as
    // a floating joystick, without a touch screen); otherwise the mouse is only the mouse.
    static std::unique_ptr<Display> OpenWindow(const std::string& title, int width, int height,
                                               bool mouseAsTouch = false);
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // Draws the loaded scenes as they are now and shows the frame in the window.
    void DrawFrame();
    // Moves the window's events into the engine's input; false once the window was closed.
    // Offscreen there are none.
    bool PumpEvents();
    // The last frame drawn.
    Pixels ReadPixels();
    // Writes the last frame drawn as a PNG file; throws on failure.
    void WriteScreenshot(const std::string& path);

    bool windowed() const { return window != nullptr; }
    SceneRenderer& scene() { return *painter; }
    InputFeed& input() { return feed; }

private:
    Display() = default;
    void MakeOffscreenTarget(int width, int height);

    SDL_Window* window = nullptr;
    SDL_Surface* surface = nullptr;  // offscreen
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<SceneRenderer> painter;
    InputFeed feed;
    bool videoStarted = false;
};

}  // namespace keel::display
