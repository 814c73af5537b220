// Turns SDL's window events into the engine's input, in the engine's coordinates (pixels from the
// lower-left corner): mouse buttons, motion and wheel; each finger of a touch screen as a touch
// with a small finger id of its own (the mouse SDL makes of a finger is ignored, so a touch is
// not seen twice); keys and typed text; the window's size as the screen's; focus.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "display/PressLatch.h"

union SDL_Event;

namespace keel::display {

class InputFeed {
public:
    // The window's size in SDL's points and the size drawn in pixels (they differ on a HiDPI
    // screen).
    void SetWindowSize(int pointsWide, int pointsHigh, int pixelsWide, int pixelsHigh);
    // Applies one event; false when it asks the program to end (the window was closed).
    bool Apply(const SDL_Event& event);
    // Before the events of the next frame: releases that came in the same frame as their press
    // (a quick click, a tap, a key struck fast) take effect now, so the frame between saw the
    // press.
    void BeginFrame();
    // Called when the window's drawing size changed (the program sets the screen's size).
    std::function<void(int pixelsWide, int pixelsHigh)> onResize;
    int fingersDown() const { return static_cast<int>(fingers.size()); }

private:
    int FingerId(int64_t touch, int64_t finger, bool create);

    int pointsW = 1, pointsH = 1, pixelsW = 1, pixelsH = 1;
    PressLatch buttons;                                  // engine mouse buttons
    PressLatch keys;                                     // engine key codes
    PressLatch touches;                                  // our finger ids
    std::map<std::pair<int64_t, int64_t>, int> fingers;  // SDL's touch and finger: ours
};

}  // namespace keel::display
