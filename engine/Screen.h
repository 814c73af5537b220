// The size of the screen in pixels (a setting of the program; tests change it).
#pragma once

namespace keel::engine {

class Screen {
public:
    static int width();
    static int height();
    static void SetSize(int width, int height);
    static float dpi();
    static void SetDpi(float dpi);
};

}  // namespace keel::engine
