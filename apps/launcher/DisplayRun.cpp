#include "DisplayRun.h"

#include <charconv>
#include <stdexcept>

#include "engine/Log.h"
#include "engine/Screen.h"
#include "engine/Settings.h"

#ifdef KEEL_HAVE_DISPLAY
#include "display/Display.h"
#endif

namespace keel::launcher_app {

std::optional<std::string> ParseWindowSize(const std::string& text, DisplayOptions& options) {
    const size_t x = text.find('x');
    auto number = [](std::string_view part, int& out) {
        auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), out);
        return error == std::errc() && end == part.data() + part.size() && out >= 1 && out <= 16384;
    };
    int w = 0, h = 0;
    if (x == std::string::npos || !number(std::string_view(text).substr(0, x), w) ||
        !number(std::string_view(text).substr(x + 1), h))
        return "--window-size takes WIDTHxHEIGHT, e.g. 1280x720";
    options.width = w;
    options.height = h;
    return std::nullopt;
}

#ifdef KEEL_HAVE_DISPLAY

struct LauncherDisplay::Impl {
    DisplayOptions options;
    std::unique_ptr<display::Display> shown;
};

std::unique_ptr<LauncherDisplay> LauncherDisplay::Open(const DisplayOptions& options) {
    if (!options.window && !options.screenshot) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    try {
        if (options.window) {
            impl->shown = display::Display::OpenWindow("Keel", options.width, options.height,
                                                       options.mouseTouch);
            // The game logic may ask whether a person is there to play (the demo waits for one).
            engine::Settings::Global().Set("display.window", "true");
        } else {
            // The picture has the window's size that was asked for, window or not.
            engine::Screen::SetSize(options.width, options.height);
            impl->shown = display::Display::OpenOffscreen();
        }
    } catch (const display::DisplayError& e) {
        throw std::runtime_error(e.what());
    }
    return std::unique_ptr<LauncherDisplay>(new LauncherDisplay(std::move(impl)));
}

bool LauncherDisplay::Frame() {
    if (!impl->shown->windowed()) return true;  // offscreen: only the last frame is drawn
    impl->shown->DrawFrame();
    return impl->shown->PumpEvents();
}

bool LauncherDisplay::Finish() {
    if (!impl->options.screenshot) return true;
    try {
        impl->shown->DrawFrame();
        impl->shown->WriteScreenshot(*impl->options.screenshot);
        engine::LogInfo("the screenshot is in " + *impl->options.screenshot);
        return true;
    } catch (const std::exception& e) {
        engine::LogError("cannot write the screenshot " + *impl->options.screenshot + ": " +
                         e.what());
        return false;
    }
}

bool LauncherDisplay::windowed() const {
    return impl->shown->windowed();
}

#else

struct LauncherDisplay::Impl {};

std::unique_ptr<LauncherDisplay> LauncherDisplay::Open(const DisplayOptions& options) {
    if (!options.window && !options.screenshot) return nullptr;
    throw std::runtime_error(
        "this build has no display (SDL2, SDL2_ttf, fontconfig and libpng were not installed "
        "when it was configured; scripts/setup.sh installs them)");
}

bool LauncherDisplay::Frame() {
    return true;
}

bool LauncherDisplay::Finish() {
    return true;
}

bool LauncherDisplay::windowed() const {
    return false;
}

#endif

LauncherDisplay::LauncherDisplay(std::unique_ptr<Impl> state) : impl(std::move(state)) {}
LauncherDisplay::~LauncherDisplay() = default;

}  // namespace keel::launcher_app
