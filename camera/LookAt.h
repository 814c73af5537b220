// A 2D follow for an orthographic camera: every frame, after all updates, the camera sits one
// unit below its target at depth -1, clamped so that its view stays inside one world area shared
// by every LookAt.
#pragma once

#include "engine/Component.h"
#include "engine/Handle.h"
#include "engine/Math.h"
#include "engine/Transform.h"

namespace keel {

class LookAt : public engine::Component {
public:
    // Half extents of the main camera's view at the last Flash: (size x aspect, size, 0).
    static inline engine::Vector3 cameraSize;
    // The world area's corners, as last set.
    static inline engine::Vector3 _realMin;
    static inline engine::Vector3 _realMax;
    // The range the camera's position may take: the area shrunk by the view's half extents.
    static inline engine::Vector3 _minSize;
    static inline engine::Vector3 _maxSize;

    engine::Transform* target() const { return _target.get(); }
    void SetTarget(engine::Transform* value) { _target = value; }

    // Re-reads the main camera's orthographic size and aspect and derives the range again; call
    // it after either changes. Without a main camera the view is left as it was (warning).
    static void Flash();
    static engine::Vector3 minSize() { return _minSize; }
    static engine::Vector3 maxSize() { return _maxSize; }
    // Set a world corner and derive the range from the view of the last Flash.
    static void SetMinSize(const engine::Vector3& corner);
    static void SetMaxSize(const engine::Vector3& corner);

    // Clamps x and y into the range (the upper bound wins where the area is narrower than the
    // view); z is kept.
    engine::Vector3 CameraPositionFix(engine::Vector3 p) const;

    void LateUpdate() override;

private:
    engine::Handle<engine::Transform> _target;
};

}  // namespace keel
