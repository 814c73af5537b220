/*
 * Holds the joystick arithmetic and the calls to the game. SetUpStick fixes the radius and builds
 * dragEvent, FlashPosition updates the direction and clamps the knob, and dragEvent reports that
 * direction with an angle read afresh from the knob.
 */
#include "ui/StickBase.h"

#include <cmath>

#include "engine/Handle.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/UserCallback.h"
#include "engine/ui/Canvas.h"

namespace keel {

using engine::Vector3;

float StickBase::KnobAngle(const Vector3& knobLocal) {
    if (knobLocal.x == 0 && knobLocal.y == 0) return 0;
    float angle = std::atan2(knobLocal.y, knobLocal.x) * engine::Mathf::Rad2Deg;
    // atan2 gives -180 to 180 degrees, so a knob at (0, -5) comes out as -90 and becomes 270.
    if (angle < 0) angle += 360;
    // A tiny negative angle plus 360 can round to exactly 360 in float, which would leave the
    // range.
    return angle >= 360 ? 0 : angle;
}

void StickBase::SetUpStick(float baseWidth) {
    const auto* canvas = transform()->root()->sceneObject()->GetComponent<engine::Canvas>();
    worldCamera = canvas && canvas->renderMode() != engine::Canvas::RenderMode::ScreenSpaceOverlay;
    radius = baseWidth * 0.5f;
    dragEvent = [this] {
        // dragDirection may destroy the joystick; the handle tells, so that onDraging and
        // knobTransform are not read afterwards.
        const engine::Handle<StickBase> self(this);
        if (dragDirection) {
            const engine::Vector2 d(direction.x, direction.y);
            if (!engine::CallUserThenAlive(self, "joystick dragDirection",
                                           [&] { dragDirection(d); }))
                return;
        }
        if (onDraging && knobTransform) {
            const float angle = KnobAngle(knobTransform->localPosition());
            engine::CallUser("joystick onDraging", [&] { onDraging(angle); });
        }
    };
}

void StickBase::FlashPosition(engine::Transform* knob) {
    if (!knob) return;
    const Vector3 at = knob->localPosition();
    direction = at.normalized();
    // With radius 50, a knob at (60, 80) has length 100 and direction (0.6, 0.8), and is pulled
    // back to (30, 40).
    if (onCircle || at.magnitude() > radius) knob->SetLocalPosition(direction * radius);
}

bool StickBase::Notify(const char* what, const std::function<void()>& callback) {
    if (!callback) return true;
    return engine::CallUserThenAlive(engine::Handle<StickBase>(this), what, callback);
}

}  // namespace keel
