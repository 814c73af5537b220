/*
 * Flash and the two corner setters each derive the shared range again from the stored corners and
 * half extents, so they may run in any order, and LateUpdate clamps the followed position into
 * that range.
 */
#include "camera/LookAt.h"

#include "engine/Log.h"
#include "engine/camera/Camera.h"

namespace keel {

void LookAt::Flash() {
    const engine::Camera* camera = engine::Camera::main();
    if (!camera) {
        engine::LogWarning("LookAt.Flash: there is no main camera; the view size is unchanged");
        return;
    }
    const float size = camera->orthographicSize();
    cameraSize = {size * camera->aspect(), size, 0};
    // With size 5, aspect 2 and corners at -20 and 20, the half extents are 10 and 5, leaving x
    // -10 to 10 and y -15 to 15.
    _minSize = _realMin + cameraSize;
    _maxSize = _realMax - cameraSize;
}

void LookAt::SetMinSize(const engine::Vector3& corner) {
    _realMin = corner;
    _minSize = _realMin + cameraSize;
}

void LookAt::SetMaxSize(const engine::Vector3& corner) {
    _realMax = corner;
    _maxSize = _realMax - cameraSize;
}

engine::Vector3 LookAt::CameraPositionFix(engine::Vector3 p) const {
    if (p.x < _minSize.x) p.x = _minSize.x;
    if (p.x > _maxSize.x) p.x = _maxSize.x;
    if (p.y < _minSize.y) p.y = _minSize.y;
    if (p.y > _maxSize.y) p.y = _maxSize.y;
    return p;
}

void LookAt::LateUpdate() {
    const engine::Transform* followed = _target.get();
    if (!followed) return;
    const engine::Vector3 t = followed->position();
    transform()->SetPosition(CameraPositionFix({t.x, t.y - 1, -1}));
}

}  // namespace keel
