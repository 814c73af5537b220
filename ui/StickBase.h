// What both virtual joysticks share: the knob's clamp to the base's radius, its direction, and the
// per-frame report of direction and angle to the game.
#pragma once

#include <functional>

#include "engine/Component.h"
#include "engine/Handle.h"
#include "engine/Math.h"

namespace keel::engine {
class Transform;
}

namespace keel {

class StickBase : public engine::Component {
public:
    float radius = 0;
    std::function<void(float)> onDraging;                // knob angle, degrees in [0, 360)
    std::function<void(engine::Vector2)> dragDirection;  // knob direction, unit length
    std::function<void()> onEndDrag;
    std::function<void()> onBeginDrag;
    bool worldCamera = false;  // the root canvas is seen through a camera
    bool onCircle = false;     // keep the knob on the circle rather than inside it

    float GetRadius() const { return radius; }
    const engine::Vector3& currentDirection() const { return direction; }
    // The knob's angle: counter-clockwise from +x, in [0, 360).
    static float KnobAngle(const engine::Vector3& knobLocal);

protected:
    // Before the first frame: whether the root canvas renders through a camera, the radius from
    // the base's width, and the report.
    void SetUpStick(float baseWidth);
    // direction := the knob's offset normalised; the knob is kept on (onCircle) or in the circle.
    void FlashPosition(engine::Transform* knob);
    // Calls the game's callback; false when that destroyed this joystick.
    bool Notify(const char* what, const std::function<void()>& callback);

    std::function<void()> dragEvent;  // the per-frame report: dragDirection, then onDraging
    engine::Vector3 direction;
    engine::Handle<engine::Transform> knobTransform;
};

}  // namespace keel
