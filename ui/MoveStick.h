// A floating joystick: it watches the first touch itself; a touch that starts (or arrives) inside
// the parent area and then moves brings the base under the finger, and the knob follows the finger
// within the base's radius. Every frame while dragged it reports the knob's direction and angle.
//
// Base and knob, their sizes and images, and endFade (true unless set) / onCircle (false unless
// set) come from the UI template; worldCamera is found before the first frame (the root canvas
// renders through a camera). The images are not hidden before the first drag ends.
#pragma once

#include "engine/Handle.h"
#include "engine/Math.h"
#include "ui/StickBase.h"

namespace keel::engine {
class Image;
class RectTransform;
}  // namespace keel::engine

namespace keel {

class MoveStick : public StickBase {
public:
    static inline float deltaMin = 0.5f;  // screen units moved before a drag starts

    bool endFade = true;                           // hide base and knob images while not dragged
    engine::Handle<engine::RectTransform> center;  // the knob; the base's first child unless set

    void Awake() override;
    void Start() override;
    void Update() override;

    void SetOpen(bool value) { open = value; }
    bool isOpen() const { return open; }
    bool dragging() const { return drag; }
    void SetAlpha(bool a);
    bool SetCirclePosition(const engine::Vector2& screenPos);
    void SetCenter(const engine::Vector2& screenPos);
    bool InRectRange(const engine::Vector2& screenPos) const;
    engine::Vector2 ScreenPosToLocalPos(const engine::RectTransform* rt,
                                        const engine::Vector2& pos) const;

private:
    bool open = true;
    engine::Handle<engine::RectTransform> parentRect;  // weak: a destroyed area starts nothing
    engine::RectTransform* selfRect = nullptr;
    engine::Handle<engine::Image> selfImg;
    engine::Handle<engine::Image> centerImg;
    bool lastTouch = false;
    bool drag = false;
    engine::Vector3 lastClickPosition;
};

}  // namespace keel
