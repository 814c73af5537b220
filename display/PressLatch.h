// Presses (mouse buttons, keys, fingers) seen since the frame began, so that one pressed and
// released between two frames is still seen pressed by the frame between: its release waits.
#pragma once

#include <set>

namespace keel::display {

class PressLatch {
public:
    void Press(int code) {
        pressed.insert(code);
        waiting.erase(code);
    }
    // True when the release takes effect now (no frame began since the press: it waits).
    bool Release(int code) {
        if (!pressed.contains(code)) return true;
        waiting.insert(code);
        return false;
    }
    bool ReleaseWaits(int code) const { return waiting.contains(code); }
    // At a frame's beginning: `release` for each release that waited, and a new frame.
    template <class Release>
    void BeginFrame(Release&& release) {
        for (const int code : waiting)
            release(code);
        pressed.clear();
        waiting.clear();
    }

private:
    std::set<int> pressed, waiting;
};

}  // namespace keel::display
