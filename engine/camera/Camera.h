// A camera: an orthographic or perspective view from its transform along its forward axis,
// with the conversions between world, viewport (0..1 from the lower-left) and screen points
// (pixels from the lower-left). Cameras decide which renderers are visible (Renderer.h).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/camera/Renderer.h"
#include "engine/physics/Ray.h"

namespace keel::engine {

class Camera : public Component {
public:
    Camera();
    ~Camera() override;

    // The first active, enabled camera whose object is tagged "MainCamera", or none.
    static Camera* main();
    // Every active, enabled camera, in creation order.
    static std::vector<Camera*> allCameras();
    // Every camera that exists, whatever its state (the visibility pass reads it every frame).
    static const std::vector<Camera*>& created();

    bool orthographic() const { return ortho; }
    void SetOrthographic(bool value) { ortho = value; }
    // Half the view height in world units (orthographic).
    float orthographicSize() const { return halfHeight; }
    void SetOrthographicSize(float value) { halfHeight = value; }
    // Vertical view angle in degrees (perspective).
    float fieldOfView() const { return fov; }
    void SetFieldOfView(float degrees) { fov = degrees; }
    float nearClipPlane() const { return nearPlane; }
    void SetNearClipPlane(float value) { nearPlane = value; }
    float farClipPlane() const { return farPlane; }
    void SetFarClipPlane(float value) { farPlane = value; }
    // Width over height: the screen's unless set.
    float aspect() const;
    void SetAspect(float value) { fixedAspect = value; }
    void ResetAspect() { fixedAspect.reset(); }
    // Layers drawn: bit n for layer n.
    uint32_t cullingMask() const { return mask; }
    void SetCullingMask(uint32_t value) { mask = value; }
    int pixelWidth() const;
    int pixelHeight() const;

    // z of a viewport or screen point is the distance along the camera's forward axis.
    Vector3 WorldToViewportPoint(const Vector3& world) const;
    Vector3 ViewportToWorldPoint(const Vector3& viewport) const;
    Vector3 WorldToScreenPoint(const Vector3& world) const;
    Vector3 ScreenToWorldPoint(const Vector3& screen) const;
    // The ray from the near plane through a viewport or screen point (z ignored): from the
    // camera's position outward for a perspective view, along the forward axis for an
    // orthographic one.
    Ray ViewportPointToRay(const Vector3& viewport) const;
    Ray ScreenPointToRay(const Vector3& screen) const;

    // Whether any part of `box` lies in the view volume (conservative: a box that is merely
    // near a corner of the view may count as seen).
    bool CanSee(const Bounds& box) const;

    void Awake() override;

private:
    Vector3 ToCameraSpace(const Vector3& world) const;

    bool ortho = false;
    float halfHeight = 5;
    float fov = 60;
    float nearPlane = 0.3f;
    float farPlane = 1000;
    std::optional<float> fixedAspect;
    uint32_t mask = 0xFFFFFFFFu;
};

}  // namespace keel::engine
