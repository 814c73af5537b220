/*
 * Visibility callbacks keep a flag that the late pass checks, and a frame counter thins that pass
 * out before the camera's rotation, taken through a handle set in Awake, is copied onto the turned
 * object.
 */
#include "camera/AlwayLookMainCamera.h"

#include "engine/UserCallback.h"
#include "engine/camera/Camera.h"

namespace keel {

void AlwayLookMainCamera::Awake() {
    engine::Camera* camera = engine::Camera::main();
    main = camera ? camera->transform() : nullptr;
}

void AlwayLookMainCamera::OnBecameVisible() {
    look = true;
    if (onVisable) {
        auto call = onVisable;  // the callback may replace itself
        engine::CallUser("onVisable", call);
    }
}

void AlwayLookMainCamera::OnBecameInvisible() {
    look = false;
    if (onInvisable) {
        auto call = onInvisable;
        engine::CallUser("onInvisable", call);
    }
}

void AlwayLookMainCamera::LateUpdate() {
    ++framePass;
    // With skipFrame at 3 the counter runs 1, 2, 3, so every third call gets past this line.
    if (framePass < skipFrame) return;
    framePass = 0;
    if (needVisable && !look) return;
    const engine::Transform* source = main.get();
    if (!source) return;  // the camera it was made with is gone
    engine::Transform* turned = lookTarget ? lookTarget.get() : transform();
    turned->SetRotation(source->rotation());
}

}  // namespace keel
