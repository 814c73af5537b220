/*
 * Converts points between world, camera, viewport and screen space, builds picking rays, and tests
 * boxes against the view volume. Both world conversions pass through camera space, where z is
 * depth along the view axis, and scale x and y by the half extents of the view; the screen forms
 * only add a scaling by pixel size. Constructor and destructor keep one shared list of cameras in
 * step, from which the static lookups are answered.
 */
#include "engine/camera/Camera.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/Transform.h"

namespace keel::engine {

namespace {

// A function-local static is built on first use, so a camera constructed during static
// initialisation still finds a ready list.
std::vector<Camera*>& Registry() {
    static std::vector<Camera*> cameras;
    return cameras;
}

// Half the view height at depth 1; multiplied by a depth it gives the half height there. For 60
// degrees it is tan 30, about 0.577.
float TanHalfFov(float degrees) {
    return std::tan(degrees * 0.5f * std::numbers::pi_v<float> / 180.0f);
}

}  // namespace

Camera::Camera() {
    Registry().push_back(this);
}

Camera::~Camera() {
    std::erase(Registry(), this);
}

// A scene with cameras but no renderers yet still gets the per-frame pass; repeated calls are
// harmless because an existing pass is kept.
void Camera::Awake() {
    Renderer::EnsureVisibilityPass();
}

const std::vector<Camera*>& Camera::created() {
    return Registry();
}

// The list is in construction order, so with several matching cameras the oldest wins.
Camera* Camera::main() {
    for (Camera* camera : Registry()) {
        if (camera->isActiveAndEnabled() && camera->sceneObject() &&
            camera->sceneObject()->CompareTag("MainCamera")) {
            return camera;
        }
    }
    return nullptr;
}

std::vector<Camera*> Camera::allCameras() {
    std::vector<Camera*> found;
    for (Camera* camera : Registry()) {
        if (camera->isActiveAndEnabled()) found.push_back(camera);
    }
    return found;
}

float Camera::aspect() const {
    if (fixedAspect) return *fixedAspect;
    const int h = Screen::height();
    // A screen without height falls back to a square view instead of dividing by zero.
    return h > 0 ? static_cast<float>(Screen::width()) / static_cast<float>(h) : 1.0f;
}

int Camera::pixelWidth() const {
    return Screen::width();
}
int Camera::pixelHeight() const {
    return Screen::height();
}

Vector3 Camera::ToCameraSpace(const Vector3& world) const {
    const Transform* t = transform();
    // Undoes the camera's placement in reverse order: position first, then rotation. The
    // transform's scale plays no part, so scaling the camera's object does not change the view.
    return Quaternion::Inverse(t->rotation()) * (world - t->position());
}

Vector3 Camera::WorldToViewportPoint(const Vector3& world) const {
    const Vector3 p = ToCameraSpace(world);
    float halfH = halfHeight;
    // A perspective view widens with depth, so the half height is taken at the point's own depth;
    // an orthographic one keeps the same height everywhere.
    if (!ortho) halfH = p.z * TanHalfFov(fov);
    const float halfW = halfH * aspect();
    return {(p.x / halfW + 1.0f) * 0.5f, (p.y / halfH + 1.0f) * 0.5f, p.z};
}

// Inverse of WorldToViewportPoint: 0..1 is mapped back to -1..1 and scaled by the half extents at
// depth viewport.z. With a 60 degree view and z = 10, y = 1 lands about 5.77 above the axis.
Vector3 Camera::ViewportToWorldPoint(const Vector3& viewport) const {
    float halfH = halfHeight;
    if (!ortho) halfH = viewport.z * TanHalfFov(fov);
    const float halfW = halfH * aspect();
    const Vector3 local((viewport.x * 2.0f - 1.0f) * halfW, (viewport.y * 2.0f - 1.0f) * halfH,
                        viewport.z);
    const Transform* t = transform();
    return t->position() + t->rotation() * local;
}

Vector3 Camera::WorldToScreenPoint(const Vector3& world) const {
    const Vector3 v = WorldToViewportPoint(world);
    return {v.x * static_cast<float>(pixelWidth()), v.y * static_cast<float>(pixelHeight()), v.z};
}

Vector3 Camera::ScreenToWorldPoint(const Vector3& screen) const {
    // At least one pixel, so a screen of zero size cannot cause a division by zero.
    const float w = static_cast<float>(std::max(1, pixelWidth()));
    const float h = static_cast<float>(std::max(1, pixelHeight()));
    return ViewportToWorldPoint({screen.x / w, screen.y / h, screen.z});
}

Ray Camera::ViewportPointToRay(const Vector3& viewport) const {
    const Vector3 onNear = ViewportToWorldPoint({viewport.x, viewport.y, nearPlane});
    const Transform* t = transform();
    // Orthographic rays are all parallel; only their origin depends on the viewport point.
    if (ortho) return Ray(onNear, t->forward());
    // Through the point at depth 1, so a near plane at 0 still gives a direction.
    return Ray(onNear, ViewportToWorldPoint({viewport.x, viewport.y, 1}) - t->position());
}

Ray Camera::ScreenPointToRay(const Vector3& screen) const {
    const float w = static_cast<float>(std::max(1, pixelWidth()));
    const float h = static_cast<float>(std::max(1, pixelHeight()));
    // The depth passed here has no effect, since ViewportPointToRay puts in the near plane itself.
    return ViewportPointToRay({screen.x / w, screen.y / h, 0});
}

bool Camera::CanSee(const Bounds& box) const {
    const Vector3 lo = box.min(), hi = box.max();
    std::array<Vector3, 8> corners;
    for (int i = 0; i < 8; ++i) {
        // The bits of i pick the low or high side per axis: i = 5 (binary 101) takes hi.x, lo.y,
        // hi.z.
        corners[i] =
            ToCameraSpace({(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
    }
    // Seen unless every corner lies outside one and the same face of the view volume.
    const float a = aspect();
    const float tanY = TanHalfFov(fov);
    // Each face is a flat plane, so eight corners beyond it put the whole box beyond it. Corners
    // outside different faces prove nothing, as a large box may surround the view.
    auto allOutside = [&](auto outside) {
        return std::all_of(corners.begin(), corners.end(), outside);
    };
    if (allOutside([&](const Vector3& p) { return p.z < nearPlane; })) return false;
    if (allOutside([&](const Vector3& p) { return p.z > farPlane; })) return false;
    if (ortho) {
        const float halfW = halfHeight * a;
        if (allOutside([&](const Vector3& p) { return p.x < -halfW; })) return false;
        if (allOutside([&](const Vector3& p) { return p.x > halfW; })) return false;
        if (allOutside([&](const Vector3& p) { return p.y < -halfHeight; })) return false;
        if (allOutside([&](const Vector3& p) { return p.y > halfHeight; })) return false;
        return true;
    }
    // The side faces slope through the camera's position, so the limit grows with depth: with tanX
    // = 1, a corner at depth 10 is outside on the right once x exceeds 10.
    const float tanX = tanY * a;
    if (allOutside([&](const Vector3& p) { return p.x < -p.z * tanX; })) return false;
    if (allOutside([&](const Vector3& p) { return p.x > p.z * tanX; })) return false;
    if (allOutside([&](const Vector3& p) { return p.y < -p.z * tanY; })) return false;
    if (allOutside([&](const Vector3& p) { return p.y > p.z * tanY; })) return false;
    return true;
}

}  // namespace keel::engine
