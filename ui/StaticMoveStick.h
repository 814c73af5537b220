// A fixed joystick driven by the UI's pointer events on its base: the base stays put, the knob
// follows the pointer within the base's radius from begin drag to pointer up, and every frame
// while dragged it reports the knob's direction and angle.
//
// Base and knob, their sizes and images, and onCircle (false unless set) come from the UI
// template; worldCamera is found again before the first frame (the root canvas renders through a
// camera), whatever the template said.
#pragma once

#include "engine/Handle.h"
#include "ui/StickBase.h"

namespace keel {

class StaticMoveStick : public StickBase {
public:
    engine::Handle<engine::Transform> center;  // the knob; the first child unless set

    void Start() override;
    void Update() override;

    bool dragging() const { return draging; }

private:
    void PlaceKnobAtPointer();

    bool draging = false;
};

}  // namespace keel
