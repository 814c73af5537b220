/*
 * Moves a camera after its target by one of two steps, picked each frame from the static view
 * kind, and separately keeps a map of the renderers it has switched off. SetTarget raises
 * firstLook and the chase step clears it, so a new target is reached by a jump and then followed
 * by easing. The occluder pass is not part of LateUpdate: it runs when MaterialReplace is called,
 * and uses the camera's position at that moment.
 */
#include "camera/LookAt3D.h"

#include <cmath>

#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/physics/Collider.h"
#include "engine/physics/LayerMask.h"
#include "engine/physics/Physics.h"

namespace keel {

using engine::Quaternion;
using engine::Vector3;

void LookAt3D::SetTp(LookType value) {
    // Kind and rate are both static, so one call switches every instance.
    val_ = value;
    if (value == LookType::VideoView) {
        smooth = 5;
    } else if (value == LookType::ThirdPartView) {
        smooth = 3;
    }
}

void LookAt3D::SetTarget(engine::Transform* t) {
    target = t;
    firstLook = true;
}

void LookAt3D::Awake() {
    transparentLayer = static_cast<int>(engine::LayerMask::GetMask({"Ground"}));
}

void LookAt3D::LateUpdate() {
    const engine::Transform* followed = target.get();
    if (!followed) return;
    const Vector3 t = followed->position();
    switch (val_) {
        case LookType::ThirdPartView:
            ThirdPartStep(t);
            break;
        case LookType::VideoView:
            VideoStep(t);
            break;
    }
}

// This step leaves firstLook alone, so a target set during the top-down view still gets its jump
// when the chase view takes over.
void LookAt3D::ThirdPartStep(const Vector3& t) {
    transform()->SetPosition(t + defaultPosition);
    transform()->SetRotation(Quaternion::Euler(65, 0, 0));
}

void LookAt3D::VideoStep(const Vector3& t) {
    engine::Transform* self = transform();
    const Vector3 c = self->position();
    const Vector3 d = t + videoViewFixPosition;
    const float dt = engine::Time::deltaTime();
    if (firstLook) {
        self->SetPosition(d);
    } else if (std::fabs(c.x - d.x) > 0.000001f || std::fabs(c.y - d.y) > 0.000001f ||
               std::fabs(c.z - d.z) > 0.000001f) {
        // At rate 5 a frame of 0.02 s covers a tenth of the remaining way; past 0.2 s the factor
        // would exceed 1 and overshoot, hence the clamp.
        self->SetPosition(c + (d - c) * engine::Mathf::Clamp01(dt * smooth));
    }
    // The chase looks from where the camera began the step, which lags a little while easing;
    // the first look jumps, so it looks from where it jumped to and faces the target at once.
    const Vector3 along = t - (firstLook ? d : c);
    // A zero vector gives no direction to look in, so a camera standing exactly on its target
    // keeps its rotation.
    if (along.sqrMagnitude() > 0) {
        const Quaternion wanted = Quaternion::LookRotation(along);
        const Quaternion current = self->rotation();
        if (firstLook) {
            self->SetRotation(wanted);
        } else if (!Quaternion::ExactlyEqual(current, wanted)) {
            self->SetRotation(Quaternion::Slerp(current, wanted, smooth * dt));
        }
    }
    firstLook = false;
}

void LookAt3D::MaterialReplace() {
    // Marks are lowered first and raised again by the cast; an entry still lowered afterwards no
    // longer occludes.
    for (auto& [renderer, param] : transparentDic)
        param.fade = false;
    UpdateRayCastHit();
    clearList.clear();
    for (auto& [renderer, param] : transparentDic) {
        if (param.fade) continue;
        if (engine::Renderer* alive = param.obj.get()) alive->SetEnabled(true);
        // Keys are collected here and erased after the loop, because erasing the current entry
        // would invalidate the iterator the loop stands on.
        clearList.push_back(renderer);
    }
    for (engine::Renderer* renderer : clearList)
        transparentDic.erase(renderer);
}

void LookAt3D::UpdateRayCastHit() {
    const engine::Transform* followed = target.get();
    if (!followed) return;  // nothing to hide anything from: every occluder shows again
    const Vector3 from = transform()->position();
    const Vector3 to = followed->position() + Vector3(0, 1, 0);
    // The ray aims one unit above the target's position and ends there, so objects behind that
    // point are not hidden.
    engine::Physics::RaycastAll(engine::Ray(from, to - from), hits, Vector3::Distance(from, to),
                                static_cast<uint32_t>(transparentLayer));
    for (const engine::RaycastHit& hit : hits) {
        const engine::Collider* collider = hit.collider.get();
        if (!collider) continue;
        for (engine::Renderer* renderer :
             collider->sceneObject()->GetComponents<engine::Renderer>()) {
            auto it = transparentDic.find(renderer);
            // A stale entry (its renderer gone, the address reused) counts as absent.
            if (it != transparentDic.end() && it->second.obj.get() == renderer) {
                // A renderer already in the map is off, so raising its mark is enough; this also
                // covers one reached through a second collider in the same pass.
                it->second.fade = true;
                continue;
            }
            transparentDic[renderer] = TransparentParam{true, renderer};
            renderer->SetEnabled(false);
        }
    }
}

}  // namespace keel
