/*
 * Works out how a canvas is drawn, ordered and placed from its own settings and from the canvases
 * above it. Setters store a value, mark the UI layout changed where order, mode or camera is
 * concerned, and refit the rect; FitScreen then sizes and places a screen-space root canvas. The
 * parent walk in ParentCanvas is the base of the root, mode, camera and sorting queries.
 */
#include "engine/ui/Canvas.h"

#include <cmath>
#include <numbers>

#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/camera/Camera.h"

namespace keel::engine {
namespace {

// Starts at the parent object, so the canvas never finds itself. The canvas must be attached to a
// scene object, which callers test where it may be missing.
Canvas* ParentCanvas(const Canvas& canvas) {
    for (SceneObject* p = canvas.sceneObject()->parentObject(); p; p = p->parentObject()) {
        if (auto* c = p->GetComponent<Canvas>()) return c;
    }
    return nullptr;
}

bool Same(const Vector3& a, const Vector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

}  // namespace

Canvas::RenderMode Canvas::renderMode() const {
    const Canvas* root = sceneObject() ? rootCanvas() : this;
    return root->mode;
}

void Canvas::SetRenderMode(RenderMode value) {
    if (mode == value) return;
    // A nested canvas stores its mode too, though renderMode() answers with the root's.
    mode = value;
    MarkUILayoutChanged(sceneObject());
    if (sceneObject()) FitScreen();
}

void Canvas::SetSortingOrder(int value) {
    if (order == value) return;
    order = value;
    MarkUILayoutChanged(sceneObject());
}

void Canvas::SetOverrideSorting(bool value) {
    if (ownSorting == value) return;
    ownSorting = value;
    MarkUILayoutChanged(sceneObject());
}

int Canvas::effectiveSortingOrder() const {
    if (ownSorting || !sceneObject()) return order;
    // Recursion stops at the first canvas with override sorting or at the root: a nested canvas of
    // order 9 without override under a root of order 5 gives 5.
    Canvas* parent = ParentCanvas(*this);
    return parent ? parent->effectiveSortingOrder() : order;
}

void Canvas::SetWorldCamera(Camera* value) {
    camera = value;
    MarkUILayoutChanged(sceneObject());
    if (sceneObject()) FitScreen();
}

void Canvas::SetPlaneDistance(float value) {
    if (distance == value) return;
    distance = value;
    if (sceneObject()) FitScreen();
}

bool Canvas::isRootCanvas() const {
    return ParentCanvas(*this) == nullptr;
}

Canvas* Canvas::rootCanvas() const {
    const Canvas* root = this;
    while (Canvas* parent = ParentCanvas(*root))
        root = parent;
    return const_cast<Canvas*>(root);
}

Camera* Canvas::eventCamera() const {
    const Canvas* root = sceneObject() ? rootCanvas() : this;
    switch (root->mode) {
        case RenderMode::ScreenSpaceOverlay:
            return nullptr;
        case RenderMode::ScreenSpaceCamera:
            return root->camera.get();
        case RenderMode::WorldSpace:
            return root->camera ? root->camera.get() : Camera::main();
    }
    return nullptr;
}

void Canvas::FitScreen() {
    RectTransform* rect = sceneObject() ? sceneObject()->rectTransform() : nullptr;
    if (!rect || mode == RenderMode::WorldSpace || !isRootCanvas()) return;
    const Vector2 screen(static_cast<float>(Screen::width()), static_cast<float>(Screen::height()));
    rect->SetAnchorMin(Vector2::zero);
    rect->SetAnchorMax(Vector2::zero);
    rect->SetPivot(Vector2(0.5f, 0.5f));
    rect->SetSizeDelta(screen);
    Camera* cam = mode == RenderMode::ScreenSpaceCamera ? camera.get() : nullptr;
    if (!cam) {
        // With both anchors at zero and a centred pivot, half the screen puts the lower-left
        // corner at the origin: 1920 x 1080 gives (960, 540).
        rect->SetAnchoredPosition(screen * 0.5f);
        return;
    }
    // In front of the camera, facing it, scaled so that one unit covers one pixel.
    const Transform* view = cam->transform();
    // World height the camera sees at the plane. At distance 100 and a field of view of 60 degrees
    // it is 2 * 100 * tan(30), about 115.5; over 1080 pixels that makes a unit of about 0.107.
    const float height =
        cam->orthographic()
            ? 2 * cam->orthographicSize()
            : 2 * distance *
                  std::tan(cam->fieldOfView() * 0.5f * std::numbers::pi_v<float> / 180.0f);
    const float unit = screen.y > 0 ? height / screen.y : 1.0f;
    const Vector3 scale(unit, unit, unit);
    // FitScreen runs on every LateUpdate, so scale, rotation and position are written only when
    // they differ.
    if (!Same(rect->localScale(), scale)) rect->SetLocalScale(scale);
    const Quaternion rotation = view->rotation();
    const Quaternion now = rect->rotation();
    if (now.x != rotation.x || now.y != rotation.y || now.z != rotation.z || now.w != rotation.w)
        rect->SetRotation(rotation);
    const Vector3 position = view->position() + view->forward() * distance;
    if (!Same(rect->position(), position)) rect->SetPosition(position);
}

}  // namespace keel::engine
