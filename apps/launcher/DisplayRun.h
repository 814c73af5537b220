// The launcher program's display: --window shows the scenes in a window that takes real input,
// --screenshot writes the last frame as PNG when the program ends (offscreen when there is no
// window). Built on Keel::display; in a build without it both options say so.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace keel::launcher_app {

struct DisplayOptions {
    bool window = false;
    bool mouseTouch = false;  // the left button is also finger 0
    int width = 1280, height = 720;
    std::optional<std::string> screenshot;  // FILE.png
};

// "WxH" (each 1..16384) into the options; an error text when it is not one.
std::optional<std::string> ParseWindowSize(const std::string& text, DisplayOptions& options);

class LauncherDisplay {
public:
    // Opens what the options ask for (nothing when they ask for nothing: returns none). Throws
    // std::runtime_error with the reason when a window cannot be opened or the build has no
    // display.
    static std::unique_ptr<LauncherDisplay> Open(const DisplayOptions& options);
    ~LauncherDisplay();

    // After a frame: draws it in the window and takes the window's input for the next one;
    // false once the person closed the window.
    bool Frame();
    // At the end: writes the screenshot when one was asked for; false (logged) when it could
    // not be written.
    bool Finish();
    bool windowed() const;

private:
    struct Impl;
    explicit LauncherDisplay(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl;
};

}  // namespace keel::launcher_app
