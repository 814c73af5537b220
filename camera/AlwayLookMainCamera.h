// A billboard: every few frames, after all updates, it turns an object to the main camera's
// rotation, by default only while the object's renderer is visible to a camera.
#pragma once

#include <functional>

#include "engine/Component.h"
#include "engine/Handle.h"
#include "engine/Transform.h"

namespace keel {

class AlwayLookMainCamera : public engine::Component {
public:
    // The rotation's source: the main camera's object when created.
    engine::Handle<engine::Transform> main;
    bool needVisable = true;
    std::function<void()> onVisable;
    std::function<void()> onInvisable;
    // The object turned; this component's own when none.
    engine::Handle<engine::Transform> lookTarget;
    int skipFrame = 3;
    bool look = false;
    int framePass = 0;

    void SetTarget(engine::Transform* t1) { lookTarget = t1; }

    void Awake() override;
    void OnBecameVisible() override;
    void OnBecameInvisible() override;
    void LateUpdate() override;
};

}  // namespace keel
