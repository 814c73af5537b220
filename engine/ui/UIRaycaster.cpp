#include "engine/ui/UIRaycaster.h"

#include <algorithm>
#include <cmath>

#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/camera/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/UIRectGeometry.h"

namespace keel::engine {
namespace {

std::vector<UIRaycaster*>& Active() {
    static std::vector<UIRaycaster*> casters;
    return casters;
}

constexpr float kHuge = 1e30f;
const Rect kEverywhere(-kHuge, -kHuge, 2 * kHuge, 2 * kHuge);

Rect Intersect(const Rect& a, const Rect& b) {
    const float x0 = std::max(a.xMin(), b.xMin()), y0 = std::max(a.yMin(), b.yMin());
    const float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
    return Rect(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
}

// The screen corners of a UI rect; false when a corner lies behind the camera.
bool ScreenCorners(const RectTransform& rect, const Camera* camera, Vector2 (&out)[4]) {
    const auto world = rect.GetWorldCorners();
    for (int i = 0; i < 4; ++i) {
        if (camera) {
            const Vector3 s = camera->WorldToScreenPoint(world[static_cast<size_t>(i)]);
            if (s.z <= 0) return false;
            out[i] = {s.x, s.y};
        } else {
            out[i] = {world[static_cast<size_t>(i)].x, world[static_cast<size_t>(i)].y};
        }
    }
    return true;
}

Rect BoundsOf(const Vector2 (&c)[4]) {
    float x0 = c[0].x, x1 = c[0].x, y0 = c[0].y, y1 = c[0].y;
    for (int i = 1; i < 4; ++i) {
        x0 = std::min(x0, c[i].x);
        x1 = std::max(x1, c[i].x);
        y0 = std::min(y0, c[i].y);
        y1 = std::max(y1, c[i].y);
    }
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

// Corners come lower-left, upper-left, upper-right, lower-right: the rect is axis-aligned on
// screen when the left and right edges are vertical and the bottom edge is horizontal.
bool AxisAligned(const Vector2 (&c)[4]) {
    return c[0].x == c[1].x && c[2].x == c[3].x && c[0].y == c[3].y && c[1].y == c[2].y;
}

float Cross(const Vector2& o, const Vector2& a, const Vector2& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Inside a convex quad (either winding).
bool InQuad(const Vector2 (&c)[4], const Vector2& p) {
    bool negative = false, positive = false;
    for (int i = 0; i < 4; ++i) {
        const float side = Cross(c[i], c[(i + 1) % 4], p);
        negative |= side < 0;
        positive |= side > 0;
    }
    return !(negative && positive);
}

bool SameQuaternion(const Quaternion& a, const Quaternion& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

bool SameVector(const Vector3& a, const Vector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

template <class T>
T* EnabledComponent(const SceneObject* object) {
    for (auto& c : object->allComponents()) {
        auto* t = dynamic_cast<T*>(c.get());
        if (t && t->alive() && t->enabled()) return t;
    }
    return nullptr;
}

}  // namespace

UIRaycaster::UIRaycaster() = default;

UIRaycaster::~UIRaycaster() {
    std::erase(Active(), this);
}

const std::vector<UIRaycaster*>& UIRaycaster::active() {
    return Active();
}

void UIRaycaster::OnEnable() {
    std::erase(Active(), this);
    Active().push_back(this);
    builtVersion = 0;
}

void UIRaycaster::OnDisable() {
    std::erase(Active(), this);
}

Canvas* UIRaycaster::canvas() const {
    return sceneObject() ? sceneObject()->GetComponent<Canvas>() : nullptr;
}

Camera* UIRaycaster::eventCamera() const {
    Canvas* c = canvas();
    return c ? c->eventCamera() : nullptr;
}

int UIRaycaster::sortingOrder() const {
    Canvas* c = canvas();
    return c ? c->effectiveSortingOrder() : 0;
}

bool UIRaycaster::UpToDate() const {
    if (builtVersion != UILayoutVersion()) return false;
    if (builtScreenW != Screen::width() || builtScreenH != Screen::height()) return false;
    const Camera* camera = eventCamera();
    if (camera != builtCamera) return false;
    if (camera) {
        const Transform* view = camera->transform();
        const float params[4] = {
            camera->orthographic() ? 1.0f : 0.0f,
            camera->orthographic() ? camera->orthographicSize() : camera->fieldOfView(),
            camera->aspect(), 0};
        if (!std::equal(params, params + 4, builtCameraParams)) return false;
        if (!SameVector(view->position(), builtCameraPosition) ||
            !SameQuaternion(view->rotation(), builtCameraRotation))
            return false;
        // A world-space canvas may hang below a moving world object, which the UI layout
        // version does not follow.
        const Transform* placed = transform();
        if (!SameVector(placed->position(), builtCanvasPosition) ||
            !SameQuaternion(placed->rotation(), builtCanvasRotation) ||
            !SameVector(placed->lossyScale(), builtCanvasScale))
            return false;
    }
    return true;
}

void UIRaycaster::Refresh() {
    bounds.clear();
    targets.clear();
    if (Canvas* c = canvas()) c->rootCanvas()->FitScreen();
    builtVersion = UILayoutVersion();
    builtScreenW = Screen::width();
    builtScreenH = Screen::height();
    const Camera* camera = eventCamera();
    builtCamera = camera;
    if (camera) {
        const Transform* view = camera->transform();
        builtCameraParams[0] = camera->orthographic() ? 1.0f : 0.0f;
        builtCameraParams[1] =
            camera->orthographic() ? camera->orthographicSize() : camera->fieldOfView();
        builtCameraParams[2] = camera->aspect();
        builtCameraParams[3] = 0;
        builtCameraPosition = view->position();
        builtCameraRotation = view->rotation();
        builtCanvasPosition = transform()->position();
        builtCanvasRotation = transform()->rotation();
        builtCanvasScale = transform()->lossyScale();
    }
    if (!canvas()) return;
    // Groups above the canvas count too.
    bool groupsAllow = true;
    for (SceneObject* p = sceneObject()->parentObject(); p; p = p->parentObject()) {
        if (auto* group = EnabledComponent<CanvasGroup>(p)) {
            if (!group->blocksRaycasts()) groupsAllow = false;
            if (group->ignoreParentGroups()) break;
        }
    }
    int depth = 0;
    Collect(sceneObject(), kEverywhere, groupsAllow, depth);
}

void UIRaycaster::Collect(SceneObject* object, const Rect& parentClip, bool groupsAllow,
                          int& depth) {
    if (!object->alive() || !object->activeSelf()) return;
    if (object != sceneObject() && object->GetComponent<Canvas>()) return;  // its own caster
    if (auto* group = EnabledComponent<CanvasGroup>(object)) {
        groupsAllow = group->ignoreParentGroups() ? group->blocksRaycasts()
                                                  : groupsAllow && group->blocksRaycasts();
    }
    const Camera* camera = builtCamera;
    Rect clip = parentClip;
    RectTransform* rect = object->rectTransform();
    if (rect && EnabledComponent<RectMask>(object)) {
        Vector2 corners[4];
        clip = ScreenCorners(*rect, camera, corners) ? Intersect(clip, BoundsOf(corners)) : Rect();
    }
    Graphic* graphic = EnabledComponent<Graphic>(object);
    if (rect && graphic && graphic->raycastTarget() && groupsAllow) {
        Target target;
        if (ScreenCorners(*rect, camera, target.corners)) {
            target.graphic = graphic;
            target.clip = clip;
            target.quad = !AxisAligned(target.corners);
            target.depth = depth;
            bounds.push_back(BoundsOf(target.corners));
            targets.push_back(target);
        }
    }
    ++depth;
    for (auto& child : object->childObjects())
        Collect(child.get(), clip, groupsAllow, depth);
}

void UIRaycaster::Raycast(const Vector2& screenPoint, std::vector<UIRaycastHit>& results) {
    if (!isActiveAndEnabled()) return;
    Canvas* c = canvas();
    if (!c) return;
    if (!UpToDate()) Refresh();
    const Camera* camera = builtCamera;
    if (camera) {
        // Outside the camera's view nothing of its canvases is seen.
        if (screenPoint.x < 0 || screenPoint.y < 0 ||
            screenPoint.x >= static_cast<float>(Screen::width()) ||
            screenPoint.y >= static_cast<float>(Screen::height()))
            return;
    }
    const int order = c->effectiveSortingOrder();
    const Rect* box = bounds.data();
    const size_t count = bounds.size();
    for (size_t i = 0; i < count; ++i) {
        if (!box[i].Contains(screenPoint)) continue;
        const Target& t = targets[i];
        if (!t.clip.Contains(screenPoint)) continue;
        if (t.quad && !InQuad(t.corners, screenPoint)) continue;
        Graphic* graphic = t.graphic.get();
        if (!graphic) continue;
        UIRaycastHit hit;
        hit.sceneObject = graphic->sceneObject();
        hit.raycaster = this;
        hit.sortingOrder = order;
        hit.depth = t.depth;
        hit.screenPosition = screenPoint;
        Vector3 world;
        if (UIRectGeometry::ScreenPointToWorldPointInRectangle(graphic->rectTransform(),
                                                               screenPoint, camera, world)) {
            hit.worldPosition = world;
            if (camera) {
                hit.distance = Vector3::Dot(world - camera->transform()->position(),
                                            camera->transform()->forward());
            }
        }
        results.push_back(hit);
    }
}

}  // namespace keel::engine
