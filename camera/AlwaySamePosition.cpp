/*
 * Start settles the target once and Update copies its position; a target lost later is not
 * replaced, so the object then stays put.
 */
#include "camera/AlwaySamePosition.h"

#include "engine/camera/Camera.h"

namespace keel {

void AlwaySamePosition::Start() {
    if (target || !NoTargetWithCamera) return;
    if (engine::Camera* camera = engine::Camera::main()) target = camera->transform();
}

void AlwaySamePosition::Update() {
    if (const engine::Transform* followed = target.get())
        transform()->SetPosition(followed->position());
}

}  // namespace keel
