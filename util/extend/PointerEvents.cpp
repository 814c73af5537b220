#include "util/extend/PointerEvents.h"

#include "engine/Errors.h"
#include "engine/Input.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/camera/Camera.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/PointerEventTrigger.h"

namespace keel::extend {
namespace {

engine::SceneObject* RequireObject(engine::SceneObject* obj) {
    if (!obj || !obj->alive()) throw engine::NullReferenceError("the object is none");
    return obj;
}

// Turns a null or destroyed transform into a null object, so that RequireObject reports both with
// its one error.
engine::SceneObject* ObjectOf(engine::Transform* obj) {
    return obj && obj->alive() ? obj->sceneObject() : nullptr;
}

}  // namespace

void PointerEvents::OnEvent(engine::SceneObject* obj, engine::UIEventType tp,
                            EventCallback callBack) {
    RequireObject(obj);
    auto* trigger = obj->GetComponent<engine::PointerEventTrigger>();
    if (!trigger) trigger = obj->AddComponent<engine::PointerEventTrigger>();
    engine::PointerEventTrigger::Entry entry;
    entry.eventType = tp;
    entry.callbacks.push_back(std::move(callBack));
    // A second registration for the same event type replaces the first with all its callbacks. The
    // return matters: `entry` has been moved from and must not be appended as well.
    for (auto& existing : trigger->entries()) {
        if (existing.eventType == tp) {
            existing = std::move(entry);
            return;
        }
    }
    trigger->entries().push_back(std::move(entry));
}

void PointerEvents::OnEvent(engine::Transform* obj, engine::UIEventType tp,
                            EventCallback callBack) {
    OnEvent(RequireObject(ObjectOf(obj)), tp, std::move(callBack));
}

engine::Transform* PointerEvents::EventCancel(engine::Transform* obj, engine::UIEventType tp) {
    engine::SceneObject* object = RequireObject(ObjectOf(obj));
    auto* trigger = object->GetComponent<engine::PointerEventTrigger>();
    if (!trigger) return obj;
    auto& list = trigger->entries();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->eventType == tp) {
            list.erase(it);
            // Erasing invalidates `it`, so the loop has to end here; at most one entry is removed
            // per call.
            break;
        }
    }
    return obj;
}

engine::Transform* PointerEvents::EventCancel(engine::Transform* obj, bool destroy) {
    engine::SceneObject* object = RequireObject(ObjectOf(obj));
    auto* trigger = object->GetComponent<engine::PointerEventTrigger>();
    if (!trigger) return obj;
    // Clearing leaves the component on the object for later registrations; after destruction,
    // OnEvent adds a new one when it finds none.
    if (destroy) {
        engine::DestroyImmediate(trigger);
    } else {
        trigger->entries().clear();
    }
    return obj;
}

bool PointerEvents::IsPointOverUI(const engine::Vector3& p) {
    engine::EventSystem* system = engine::EventSystem::current();
    if (!system) return false;
    engine::PointerEventData data(system);
    data.position = {p.x, p.y};
    // The list is borrowed from the shared pool to reuse its storage. The hit count is read before
    // Release, which takes the list over and clears it if it is kept.
    std::vector<engine::UIRaycastHit> results = ListPool<engine::UIRaycastHit>::Get();
    system->RaycastAll(data, results);
    const size_t hits = results.size();
    ListPool<engine::UIRaycastHit>::Release(std::move(results));
    return hits > 0;
}

bool PointerEvents::IsPointOverUI(const engine::Vector2& p) {
    return IsPointOverUI(engine::Vector3(p.x, p.y, 0));
}

engine::Vector2 PointerEvents::CurClickPosition(engine::Transform* parent, bool worldCamera) {
    const engine::Vector3 point = engine::Input::touchCount() > 0
                                      ? engine::Vector3(engine::Input::GetTouch(0).position.x,
                                                        engine::Input::GetTouch(0).position.y, 0)
                                      : engine::Input::mousePosition();
    return ClickPositionOf(parent, worldCamera, {point.x, point.y});
}

engine::Vector2 PointerEvents::ClickPositionOf(engine::Transform* parent, bool worldCamera,
                                               const engine::Vector2& screenPoint) {
    if (!parent || !parent->alive()) throw engine::NullReferenceError("parent is none");
    engine::Vector3 point(screenPoint.x, screenPoint.y, 0);
    if (worldCamera) {
        engine::Camera* camera = engine::Camera::main();
        if (!camera) throw engine::NullReferenceError("there is no main camera");
        // The screen point at depth 0 is the camera's own position for a perspective camera, so
        // the point is where the ray through the pixel meets the parent's plane; for an
        // orthographic camera facing that plane both give the same x and y.
        const engine::Vector3 a = camera->ScreenToWorldPoint({point.x, point.y, 1});
        const engine::Vector3 direction = camera->ScreenToWorldPoint({point.x, point.y, 2}) - a;
        const engine::Vector3 normal = parent->rotation() * engine::Vector3::back;
        const float along = engine::Vector3::Dot(direction, normal);
        if (along != 0) {
            const float t = engine::Vector3::Dot(parent->position() - a, normal) / along;
            point = a + direction * t;
        } else {
            point = camera->ScreenToWorldPoint(point);
        }
    }
    const engine::Vector3 local = parent->InverseTransformPoint(point);
    return {local.x, local.y};
}

engine::SceneObject* PointerEvents::GetClickObj() {
    engine::EventSystem* system = engine::EventSystem::current();
    // This is the object the event system holds as selected; no raycast is made at the pointer.
    return system ? system->selectedObject() : nullptr;
}

}  // namespace keel::extend
