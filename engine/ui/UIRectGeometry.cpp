/*
 * Maps screen points onto the plane of a UI rect and back. The functions build on each other: the
 * containment test asks for the local point, which in turn needs the world point where the screen
 * ray meets the plane. A failure at any stage comes back as false, with the output left unwritten.
 */
#include "engine/ui/UIRectGeometry.h"

#include <cmath>

#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/camera/Camera.h"
#include "engine/ui/Canvas.h"

namespace keel::engine {

Vector2 UIRectGeometry::WorldToScreenPoint(const Camera* camera, const Vector3& world) {
    if (!camera) return {world.x, world.y};
    const Vector3 s = camera->WorldToScreenPoint(world);
    return {s.x, s.y};
}

bool UIRectGeometry::ScreenPointToWorldPointInRectangle(const RectTransform* rect,
                                                        const Vector2& screenPoint,
                                                        const Camera* camera, Vector3& world) {
    if (!rect) return false;
    const Vector3 planePoint = rect->position();
    // Which way the normal faces does not matter: it appears in both the numerator and the
    // denominator of t, so its sign cancels.
    const Vector3 normal = rect->rotation() * Vector3::back;
    Vector3 origin, direction;
    if (camera) {
        // Two points on the ray through the pixel: depth 1 and 2 along the camera's view.
        const Vector3 a = camera->ScreenToWorldPoint({screenPoint.x, screenPoint.y, 1});
        const Vector3 b = camera->ScreenToWorldPoint({screenPoint.x, screenPoint.y, 2});
        direction = b - a;
        // One step back from depth 1 is depth 0, so t equals the depth along the view and a
        // negative t means behind the camera.
        origin = a - direction;
    } else {
        // Starts one unit before the rect's position, so an unturned rect gives t = 1. A tilted
        // one may give a negative t, which is accepted without a camera.
        origin = {screenPoint.x, screenPoint.y, planePoint.z - 1};
        direction = Vector3::forward;
    }
    const float along = Vector3::Dot(direction, normal);
    // Rejects near-parallel rays too, where the division would blow up.
    if (std::fabs(along) < 1e-8f) return false;
    const float t = Vector3::Dot(planePoint - origin, normal) / along;
    if (camera && t < 0) return false;
    world = origin + direction * t;
    return true;
}

bool UIRectGeometry::ScreenPointToLocalPointInRectangle(const RectTransform* rect,
                                                        const Vector2& screenPoint,
                                                        const Camera* camera, Vector2& local) {
    Vector3 world;
    if (!ScreenPointToWorldPointInRectangle(rect, screenPoint, camera, world)) return false;
    const Vector3 p = rect->InverseTransformPoint(world);
    local = {p.x, p.y};
    return true;
}

bool UIRectGeometry::RectangleContainsScreenPoint(const RectTransform* rect,
                                                  const Vector2& screenPoint,
                                                  const Camera* camera) {
    Vector2 local;
    if (!ScreenPointToLocalPointInRectangle(rect, screenPoint, camera, local)) return false;
    // The local point and rect() share the same space, so turn and scale are already accounted
    // for.
    return rect->rect().Contains(local);
}

Camera* UIRectGeometry::EventCameraOf(const RectTransform* rect) {
    if (!rect || !rect->sceneObject()) return nullptr;
    const Canvas* canvas = rect->sceneObject()->GetComponentInParent<Canvas>();
    return canvas ? canvas->eventCamera() : nullptr;
}

}  // namespace keel::engine
