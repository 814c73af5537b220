// A fixed joystick driven by the UI's pointer events on its base: the base stays put, the knob
// follows the pointer within the base's radius from begin drag to pointer up, and every frame
// while dragged it reports the knob's direction and angle. The pointer is the one that began the
// drag, at its own position (not the first touch's): with two fingers down, each stick follows
// its own.
//
// Base and knob, their sizes and images, and onCircle (false unless set) come from the UI
// template; worldCamera is found again before the first frame (the root canvas renders through a
// camera), whatever the template said.
#pragma once

#include "engine/Handle.h"
#include "engine/Math.h"
#include "ui/StickBase.h"

namespace keel::engine {
class PointerEventData;
}

namespace keel {

class StaticMoveStick : public StickBase {
public:
    engine::Handle<engine::Transform> center;  // the knob; the first child unless set

    void Start() override;
    void Update() override;

    bool dragging() const { return draging; }

private:
    // Whether an event of `pointer` concerns this stick: any while idle, the dragging one after.
    bool Follows(const engine::PointerEventData& pointer) const;
    void PlaceKnobAt(const engine::PointerEventData& pointer);
    void PlaceKnobAt(const engine::Vector2& screenPoint);

    bool draging = false;
    int dragPointer = 0;  // the pointer that began the drag
};

}  // namespace keel
