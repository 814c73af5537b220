#include "engine/Input.h"

#include <algorithm>
#include <set>
#include <string>

#include "engine/Errors.h"

namespace keel::engine {
namespace {

constexpr int kMouseButtons = 3;

struct InputState {
    // Pending: what injections have set since the last latch.
    std::set<KeyCode> pendingKeys;
    bool pendingMouse[kMouseButtons] = {};
    Vector2 pendingMousePosition;
    Vector2 pendingScroll;
    std::string pendingText;
    struct PendingTouch {
        int fingerId;
        Vector2 position;
        Vector2 start;
        bool down;
        bool canceled;
    };
    std::vector<PendingTouch> pendingTouches;  // fingers in order of their first contact

    // Latched: the state of the current frame.
    std::set<KeyCode> keys, keysDown, keysUp;
    bool mouse[kMouseButtons] = {};
    bool mouseDown[kMouseButtons] = {};
    bool mouseUp[kMouseButtons] = {};
    Vector2 mousePosition;
    Vector2 scroll;
    std::string text;
    std::vector<Touch> touches;
    std::vector<Touch> nextTouches;  // the next frame's touches while they are latched
};

InputState& State() {
    static InputState state;
    return state;
}

// Guards the indexing of the button arrays: any other button reads as not pressed, and pressing or
// releasing it does nothing.
bool ValidButton(int button) {
    return button >= 0 && button < kMouseButtons;
}

}  // namespace

bool Input::GetKey(KeyCode key) {
    return State().keys.count(key) > 0;
}
bool Input::GetKeyDown(KeyCode key) {
    return State().keysDown.count(key) > 0;
}
bool Input::GetKeyUp(KeyCode key) {
    return State().keysUp.count(key) > 0;
}
// True while something is held, not just in the frame it went down; touches do not count.
bool Input::anyKey() {
    auto& s = State();
    return !s.keys.empty() ||
           std::any_of(std::begin(s.mouse), std::end(s.mouse), [](bool b) { return b; });
}
bool Input::GetMouseButton(int button) {
    return ValidButton(button) && State().mouse[button];
}
bool Input::GetMouseButtonDown(int button) {
    return ValidButton(button) && State().mouseDown[button];
}
bool Input::GetMouseButtonUp(int button) {
    return ValidButton(button) && State().mouseUp[button];
}
Vector3 Input::mousePosition() {
    const Vector2 p = State().mousePosition;
    return {p.x, p.y, 0};
}
Vector2 Input::mouseScrollDelta() {
    return State().scroll;
}
// The reference is to the live state, so its text changes at the next latch; copy it to keep it
// longer.
const std::string& Input::inputString() {
    return State().text;
}
int Input::touchCount() {
    return static_cast<int>(State().touches.size());
}
// The list is replaced at the next latch, so references to its elements must not be kept across
// frames.
const std::vector<Touch>& Input::touches() {
    return State().touches;
}

Touch Input::GetTouch(int index) {
    auto& t = State().touches;
    if (index < 0 || index >= static_cast<int>(t.size())) {
        throw IndexError("Index out of bounds: no touch " + std::to_string(index));
    }
    return t[static_cast<size_t>(index)];
}

void Input::PressKey(KeyCode key) {
    State().pendingKeys.insert(key);
}
void Input::ReleaseKey(KeyCode key) {
    State().pendingKeys.erase(key);
}
void Input::PressMouseButton(int button) {
    if (ValidButton(button)) State().pendingMouse[button] = true;
}
void Input::ReleaseMouseButton(int button) {
    if (ValidButton(button)) State().pendingMouse[button] = false;
}
void Input::MoveMouse(const Vector2& screenPoint) {
    State().pendingMousePosition = screenPoint;
}

void Input::ScrollMouse(const Vector2& delta) {
    State().pendingScroll += delta;
}
void Input::TypeText(const std::string& text) {
    State().pendingText += text;
}

void Input::TouchDown(int fingerId, const Vector2& screenPoint) {
    auto& pending = State().pendingTouches;
    for (auto& t : pending) {
        if (t.fingerId == fingerId) {
            t.position = screenPoint;
            t.down = true;
            t.canceled = false;
            return;
        }
    }
    pending.push_back({fingerId, screenPoint, screenPoint, true, false});
}

void Input::TouchMove(int fingerId, const Vector2& screenPoint) {
    for (auto& t : State().pendingTouches) {
        if (t.fingerId == fingerId) t.position = screenPoint;
    }
}

// Only marks the entry: Latch still needs it to report Ended at the last position, and drops it
// afterwards.
void Input::TouchUp(int fingerId) {
    for (auto& t : State().pendingTouches) {
        if (t.fingerId == fingerId) t.down = false;
    }
}

void Input::TouchCancel(int fingerId) {
    for (auto& t : State().pendingTouches) {
        if (t.fingerId == fingerId) {
            t.down = false;
            t.canceled = true;
        }
    }
}

void Input::Reset() {
    State() = InputState();
}

void Input::Latch() {
    auto& s = State();
    s.keysDown.clear();
    s.keysUp.clear();
    for (KeyCode k : s.pendingKeys) {
        if (!s.keys.count(k)) s.keysDown.insert(k);
    }
    for (KeyCode k : s.keys) {
        if (!s.pendingKeys.count(k)) s.keysUp.insert(k);
    }
    s.keys = s.pendingKeys;
    for (int b = 0; b < kMouseButtons; ++b) {
        s.mouseDown[b] = s.pendingMouse[b] && !s.mouse[b];
        s.mouseUp[b] = !s.pendingMouse[b] && s.mouse[b];
        s.mouse[b] = s.pendingMouse[b];
    }
    s.mousePosition = s.pendingMousePosition;
    s.scroll = s.pendingScroll;
    s.pendingScroll = Vector2::zero;
    s.text.swap(s.pendingText);
    s.pendingText.clear();

    // A touch that ended was reported as Ended (or Canceled) for one frame; it goes now.
    std::erase_if(s.touches, [](const Touch& t) {
        return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled;
    });
    std::vector<Touch>& next = s.nextTouches;  // reused: latching allocates nothing per frame
    next.clear();
    for (auto& p : s.pendingTouches) {
        auto old = std::find_if(s.touches.begin(), s.touches.end(),
                                [&](const Touch& t) { return t.fingerId == p.fingerId; });
        Touch t;
        t.fingerId = p.fingerId;
        t.position = p.position;
        t.startPosition = p.start;
        if (old == s.touches.end()) {
            // Pressed and released between two frames: seen once, as a tap that ended; one the
            // system cancelled before any frame saw it never happened.
            if (p.canceled) continue;
            t.phase = p.down ? TouchPhase::Began : TouchPhase::Ended;
        } else {
            t.deltaPosition = p.position - old->position;
            if (!p.down) {
                t.phase = p.canceled ? TouchPhase::Canceled : TouchPhase::Ended;
            } else {
                t.phase = (t.deltaPosition.x != 0 || t.deltaPosition.y != 0)
                              ? TouchPhase::Moved
                              : TouchPhase::Stationary;
            }
        }
        next.push_back(t);
    }
    std::erase_if(s.pendingTouches, [](const InputState::PendingTouch& p) { return !p.down; });
    s.touches.swap(next);
}

}  // namespace keel::engine
