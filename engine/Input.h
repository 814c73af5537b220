// Keyboard, mouse and touch input, latched once per frame. There are no devices here: the
// program and tests inject events, and components read the latched state of the frame.
#pragma once

#include <string>
#include <vector>

#include "engine/Math.h"

namespace keel::engine {

enum class KeyCode : int {
    None = 0,
    Backspace = 8,
    Tab = 9,
    Return = 13,
    Escape = 27,
    Space = 32,
    Alpha0 = 48,
    Alpha1,
    Alpha2,
    Alpha3,
    Alpha4,
    Alpha5,
    Alpha6,
    Alpha7,
    Alpha8,
    Alpha9,
    A = 97,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    UpArrow = 273,
    DownArrow,
    RightArrow,
    LeftArrow,
};

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vector2 position;       // screen pixels from the lower-left corner
    Vector2 deltaPosition;  // movement since the last frame
    // Where the touch began. A touch that began and ended between two frames is seen once, as
    // Ended at its last point; this is where it went down.
    Vector2 startPosition;
    TouchPhase phase = TouchPhase::Began;
};

class Input {
public:
    // The state of the current frame.
    static bool GetKey(KeyCode key);      // held
    static bool GetKeyDown(KeyCode key);  // went down this frame
    static bool GetKeyUp(KeyCode key);    // went up this frame
    static bool anyKey();
    static bool GetMouseButton(int button);
    static bool GetMouseButtonDown(int button);
    static bool GetMouseButtonUp(int button);
    static Vector3 mousePosition();
    // The scroll wheel's movement this frame (y: away from the user is positive).
    static Vector2 mouseScrollDelta();
    // The text typed this frame (UTF-8).
    static const std::string& inputString();
    static int touchCount();
    // Throws IndexError for an index that is not an active touch. Touches come in the order of
    // their first contact; an ended or cancelled one stays for the frame that reports it.
    static Touch GetTouch(int index);
    static const std::vector<Touch>& touches();

    // Injection: takes effect at the next latch (the start of the next frame).
    static void PressKey(KeyCode key);
    static void ReleaseKey(KeyCode key);
    static void PressMouseButton(int button);
    static void ReleaseMouseButton(int button);
    static void MoveMouse(const Vector2& screenPoint);
    // Adds to the scroll wheel's movement of the next frame.
    static void ScrollMouse(const Vector2& delta);
    // Adds text typed in the next frame.
    static void TypeText(const std::string& text);
    // Starts, moves or ends the touch of `fingerId` at `screenPoint`.
    static void TouchDown(int fingerId, const Vector2& screenPoint);
    static void TouchMove(int fingerId, const Vector2& screenPoint);
    static void TouchUp(int fingerId);
    // The system took the touch away (a call, a gesture of the system): Canceled for one frame.
    static void TouchCancel(int fingerId);

    // Engine-internal.
    static void Reset();
    static void Latch();
};

}  // namespace keel::engine
