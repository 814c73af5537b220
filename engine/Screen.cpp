/*
 * Keeps one process-wide screen size and dpi in plain variables, starting at 1280 by 720 and 160,
 * until a setter replaces them.
 */
#include "engine/Screen.h"

namespace keel::engine {
namespace {
int screenWidth = 1280;
int screenHeight = 720;
float screenDpi = 160;
}  // namespace

int Screen::width() {
    return screenWidth;
}
int Screen::height() {
    return screenHeight;
}
void Screen::SetSize(int w, int h) {
    screenWidth = w;
    screenHeight = h;
}
float Screen::dpi() {
    return screenDpi;
}
void Screen::SetDpi(float value) {
    screenDpi = value;
}

}  // namespace keel::engine
