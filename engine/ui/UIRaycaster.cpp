/*
 * Answers which graphics of a canvas lie under given screen points. A cast first asks UpToDate
 * whether the last snapshot still holds; if not, Refresh walks the canvas's hierarchy in drawing
 * order and Collect flattens it into two parallel arrays, bounds for the quick test and targets
 * for the exact one. BuildGrid then indexes those bounds by screen cell once there are enough of
 * them. CastPoint reports the targets under the point and CastFront just the front-most one; both
 * go through AddHit, which also works out the world position. Enabled casters are kept in one
 * shared list, which they join and leave in OnEnable, OnDisable and the destructor.
 */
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

namespace keel::engine {
namespace {

// The list is a function-local static, so it exists from the first call on, whatever the order in
// which globals are initialized. It holds plain pointers and owns none of the casters.
std::vector<UIRaycaster*>& Active() {
    static std::vector<UIRaycaster*> casters;
    return casters;
}

// Large but finite: with infinities xMax would be -inf + inf, which is NaN, and comparisons
// against the clip would fail. Here it comes out as -1e30 + 2e30 = 1e30.
constexpr float kHuge = 1e30f;
const Rect kEverywhere(-kHuge, -kHuge, 2 * kHuge, 2 * kHuge);

// Rects that do not meet give a size of 0 rather than a negative one: for x ranges 0..10 and
// 20..30, x0 is 20, x1 is 10 and the width is max(0, -10) = 0. Such a clip holds no point.
Rect Intersect(const Rect& a, const Rect& b) {
    const float x0 = std::max(a.xMin(), b.xMin()), y0 = std::max(a.yMin(), b.yMin());
    const float x1 = std::min(a.xMax(), b.xMax()), y1 = std::min(a.yMax(), b.yMax());
    return Rect(x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0));
}

// The screen corners (lower-left, upper-left, upper-right, lower-right) of `rect` placed by
// `world`; false when a corner lies behind the camera.
template <class Placement>
bool ScreenCorners(const Placement& world, const Rect& rect, const Camera* camera,
                   Vector2 (&out)[4]) {
    const Vector3 local[4] = {{rect.xMin(), rect.yMin(), 0},
                              {rect.xMin(), rect.yMax(), 0},
                              {rect.xMax(), rect.yMax(), 0},
                              {rect.xMax(), rect.yMin(), 0}};
    for (int i = 0; i < 4; ++i) {
        const Vector3 w = world.Apply(local[i]);
        if (camera) {
            const Vector3 s = camera->WorldToScreenPoint(w);
            // Dividing by a depth of zero or less would give a meaningless or mirrored point.
            // `out` may be partly filled by then, so callers must not read it after false.
            if (s.z <= 0) return false;
            out[i] = {s.x, s.y};
        } else {
            // Without a camera, world x and y are taken directly as screen pixels.
            out[i] = {w.x, w.y};
        }
    }
    return true;
}

// For a turned quad this box is larger than the quad itself, so a point inside it still has to
// pass InQuad.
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
    // Exact comparison is enough here: a rounding difference merely marks the target as a quad,
    // which costs an extra InQuad test but does not change the answer.
    return c[0].x == c[1].x && c[2].x == c[3].x && c[0].y == c[3].y && c[1].y == c[2].y;
}

// The sign tells on which side of the line from o to a the point b lies: for o (0,0), a (1,0), b
// (0,1) it is 1 * 1 - 0 * 0 = 1, to the left with y up.
float Cross(const Vector2& o, const Vector2& a, const Vector2& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Inside a convex quad (either winding).
bool InQuad(const Vector2 (&c)[4], const Vector2& p) {
    // An inside point is on the same side of the four edges, and which side depends on the
    // winding; seeing both signs means outside. A point exactly on an edge gives 0, sets neither
    // flag and so counts as inside.
    bool negative = false, positive = false;
    for (int i = 0; i < 4; ++i) {
        const float side = Cross(c[i], c[(i + 1) % 4], p);
        negative |= side < 0;
        positive |= side > 0;
    }
    return !(negative && positive);
}

// Exact on purpose of detecting change: the smallest difference from the stored value makes the
// snapshot stale.
bool SameQuaternion(const Quaternion& a, const Quaternion& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

bool SameVector(const Vector3& a, const Vector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Returns the first match in component order that is alive and enabled, so a disabled one does not
// hide an enabled one after it. Null when there is none.
template <class T>
T* EnabledComponent(const SceneObject* object) {
    for (auto& c : object->allComponents()) {
        auto* t = dynamic_cast<T*>(c.get());
        if (t && t->alive() && t->enabled()) return t;
    }
    return nullptr;
}

// What one walk step needs of an object's components, found in one pass.
struct Parts {
    bool canvas = false;
    Graphic* graphic = nullptr;
    CanvasGroup* group = nullptr;
    bool mask = false;
};

// The first enabled graphic and the first enabled group win, and one enabled mask is enough. A
// canvas counts even when disabled, so Collect stops at that object too. The transform is skipped
// up front to spare it the casts.
Parts PartsOf(const SceneObject* object) {
    Parts parts;
    const Component* placement = object->transform();
    for (auto& owned : object->allComponents()) {
        Component* c = owned.get();
        if (c == placement || !c->alive()) continue;
        if (auto* g = dynamic_cast<Graphic*>(c)) {
            if (!parts.graphic && g->enabled()) parts.graphic = g;
        } else if (dynamic_cast<Canvas*>(c)) {
            parts.canvas = true;
        } else if (auto* group = dynamic_cast<CanvasGroup*>(c)) {
            if (!parts.group && group->enabled()) parts.group = group;
        } else if (dynamic_cast<RectMask*>(c)) {
            parts.mask = parts.mask || c->enabled();
        }
    }
    return parts;
}

// A child's placement in the world from its parent's and its local position, turn and scale.
template <class Placement>
Placement Compose(const Placement& parent, const Vector3& position, const Quaternion& rotation,
                  const Vector3& scale) {
    // Turns a vector by the parent's axes without adding its origin, since axes are directions;
    // only the position goes through Apply.
    auto direction = [&parent](const Vector3& v) {
        return parent.x * v.x + parent.y * v.y + parent.z * v.z;
    };
    // Scale is applied first, then the rotation, then the parent's axes. With parent.x = (2,0,0),
    // no rotation and scale.x = 3, p.x becomes (6,0,0). Keeping whole axis vectors also preserves
    // the shear that a turned child gets under an unevenly scaled parent.
    Placement p;
    p.x = direction(rotation * Vector3(scale.x, 0, 0));
    p.y = direction(rotation * Vector3(0, scale.y, 0));
    p.z = direction(rotation * Vector3(0, 0, scale.z));
    p.origin = parent.Apply(position);
    return p;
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
    // Erasing first keeps the caster in the list once even if it was already there, and moves it
    // to the end.
    std::erase(Active(), this);
    Active().push_back(this);
    // A stored version of 0 makes UpToDate fail for a hierarchy whose version is not 0, so the
    // next cast rebuilds.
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

// Reads the canvas's present order, 0 without a canvas; hits instead carry builtOrder, which
// Refresh stored.
int UIRaycaster::sortingOrder() const {
    Canvas* c = canvas();
    return c ? c->effectiveSortingOrder() : 0;
}

bool UIRaycaster::UpToDate() const {
    const Transform* root = transform()->root();
    if (root != builtRoot || builtVersion != root->hierarchyLayoutVersion()) return false;
    if (builtScreenW != Screen::width() || builtScreenH != Screen::height()) return false;
    // A canvas that relies on the main camera goes stale as soon as another camera becomes the
    // main one.
    if (builtMainCamera && Camera::main() != builtCamera.get()) return false;
    const Camera* camera = builtCamera.get();
    // An empty handle can mean that there was no camera or that it has since been destroyed;
    // builtHadCamera tells the two apart. Without a camera the remaining checks do not apply, so
    // the answer is given here.
    if (!camera) return !builtHadCamera && (!builtMainCamera || !Camera::main());
    // A camera and a world-space canvas move without the UI layout knowing.
    const Transform* view = camera->transform();
    // Refresh stores these in the same order, and the two must stay in step. The second slot holds
    // either the orthographic size or the field of view; the first slot says which, so equal
    // numbers of different kinds are not confused.
    const float params[4] = {
        camera->orthographic() ? 1.0f : 0.0f,
        camera->orthographic() ? camera->orthographicSize() : camera->fieldOfView(),
        camera->aspect(), camera->isActiveAndEnabled() ? 1.0f : 0.0f};
    if (!std::equal(params, params + 4, builtCameraParams)) return false;
    if (!SameVector(view->position(), builtCameraPosition) ||
        !SameQuaternion(view->rotation(), builtCameraRotation))
        return false;
    const Transform* placed = transform();
    return SameVector(placed->position(), builtCanvasPosition) &&
           SameQuaternion(placed->rotation(), builtCanvasRotation) &&
           SameVector(placed->lossyScale(), builtCanvasScale);
}

void UIRaycaster::Refresh() {
    // With zero columns the casts scan bounds directly, so the early return further down leaves a
    // valid, empty snapshot.
    bounds.clear();
    targets.clear();
    grid.columns = grid.rows = 0;
    Canvas* c = canvas();
    builtCanvas = c;
    // Runs before the layout version is read, so that a layout change made by the fitting is
    // already counted in builtVersion and does not make the new snapshot stale at once.
    if (c) c->rootCanvas()->FitScreen();
    builtRoot = transform()->root();
    builtVersion = builtRoot->hierarchyLayoutVersion();
    builtScreenW = Screen::width();
    builtScreenH = Screen::height();
    builtOrder = c ? c->effectiveSortingOrder() : 0;
    Camera* camera = c ? c->eventCamera() : nullptr;
    builtCamera = camera;
    builtHadCamera = camera != nullptr;
    builtMainCamera =
        c && c->renderMode() == Canvas::RenderMode::WorldSpace && !c->rootCanvas()->worldCamera();
    if (camera) {
        const Transform* view = camera->transform();
        builtCameraParams[0] = camera->orthographic() ? 1.0f : 0.0f;
        builtCameraParams[1] =
            camera->orthographic() ? camera->orthographicSize() : camera->fieldOfView();
        builtCameraParams[2] = camera->aspect();
        builtCameraParams[3] = camera->isActiveAndEnabled() ? 1.0f : 0.0f;
        builtCameraPosition = view->position();
        builtCameraRotation = view->rotation();
        builtCanvasPosition = transform()->position();
        builtCanvasRotation = transform()->rotation();
        builtCanvasScale = transform()->lossyScale();
    }
    // Nothing is seen of a world-space canvas without a camera.
    if (!c || (c->renderMode() == Canvas::RenderMode::WorldSpace && !camera)) return;
    // Groups above the canvas count too.
    bool groupsAllow = true;
    // A group that ignores its parents still counts itself, then ends the search. The canvas's own
    // group is not looked at here; Collect applies it and may override this result.
    for (SceneObject* p = sceneObject()->parentObject(); p; p = p->parentObject()) {
        if (auto* group = EnabledComponent<CanvasGroup>(p)) {
            if (!group->blocksRaycasts()) groupsAllow = false;
            if (group->ignoreParentGroups()) break;
        }
    }
    // The canvas's parent's placement and rect, once; everything below is composed on the way
    // down.
    Placement parentWorld;
    Rect parentRect;
    if (Transform* parent = transform()->parent()) {
        // Subtracting the transformed origin cancels the translation and leaves the parent's axes
        // with rotation and scale in them. A parent that is not a RectTransform leaves parentRect
        // at its default.
        parentWorld.origin = parent->TransformPoint(Vector3::zero);
        parentWorld.x = parent->TransformPoint(Vector3::right) - parentWorld.origin;
        parentWorld.y = parent->TransformPoint(Vector3::up) - parentWorld.origin;
        parentWorld.z = parent->TransformPoint(Vector3::forward) - parentWorld.origin;
        if (auto* rect = dynamic_cast<RectTransform*>(parent)) parentRect = rect->rect();
    }
    // Depth first in drawing order, on a stack of its own: the depth counts the objects visited.
    pending.clear();
    pending.push_back({sceneObject(), parentWorld, parentRect, kEverywhere, groupsAllow});
    for (int depth = 0; !pending.empty();) {
        // Copied, not referenced, because the entry is popped at once and Collect pushes new ones
        // onto the same stack.
        const Visit visit = pending.back();
        pending.pop_back();
        // An inactive object drops out with its whole subtree, as its children are not pushed, and
        // uses up no depth. Testing activeSelf suffices below the canvas because the objects above
        // on the path passed the same test, and Raycast checks the caster itself.
        if (!visit.object->alive() || !visit.object->activeSelf()) continue;
        Collect(visit, depth++);
    }
    BuildGrid();
}

void UIRaycaster::Collect(const Visit& visit, int depth) {
    SceneObject* object = visit.object;
    const Placement& parentWorld = visit.parentWorld;
    const Rect& parentRect = visit.parentRect;
    bool groupsAllow = visit.groupsAllow;
    const Parts parts = PartsOf(object);
    if (object != sceneObject() && parts.canvas) return;  // it has its own caster
    // A group that ignores its parents replaces the inherited answer, so it can make graphics
    // hittable again below a group that does not block. Otherwise one non-blocking group on the
    // path is enough to rule them out.
    if (parts.group) {
        groupsAllow = parts.group->ignoreParentGroups()
                          ? parts.group->blocksRaycasts()
                          : groupsAllow && parts.group->blocksRaycasts();
    }
    const Transform* t = object->transform();
    const auto* rect = dynamic_cast<const RectTransform*>(t);
    // Size and position are worked out from the parent's rect handed down the walk. An object
    // without a RectTransform passes an empty rect to its children.
    const Rect own = rect ? rect->RectIn(parentRect) : Rect();
    const Vector3 local = rect ? rect->LocalPositionIn(parentRect) : t->localPosition();
    const Placement world = Compose(parentWorld, local, t->localRotation(), t->localScale());
    const Camera* camera = builtCamera.get();
    Rect clip = visit.clip;
    // The clip is the mask's upright box on screen, even for a turned mask, narrowed by the masks
    // above. It is set before the object's own graphic is handled, so a mask clips that too. If a
    // mask corner is behind the camera the clip is empty and nothing below it can be hit.
    if (rect && parts.mask) {
        Vector2 corners[4];
        clip = ScreenCorners(world, own, camera, corners) ? Intersect(clip, BoundsOf(corners))
                                                          : Rect();
    }
    if (rect && parts.graphic && parts.graphic->raycastTarget() && groupsAllow) {
        Target target;
        // A graphic with a corner behind the camera gets no target, but its children are still
        // visited.
        if (ScreenCorners(world, own, camera, target.corners)) {
            target.graphic = parts.graphic;
            target.clip = clip;
            target.quad = !AxisAligned(target.corners);
            target.depth = depth;
            target.planePoint = world.origin;
            // Left at its natural length: the plane formulas in AddHit divide by it again, so the
            // length cancels out.
            target.planeNormal = Vector3::Cross(world.x, world.y);
            // Pushed together with the target, so that one index names the same element in both
            // arrays.
            bounds.push_back(BoundsOf(target.corners));
            targets.push_back(target);
        }
    }
    // Pushed in reverse because the stack hands out the last entry first: children A, B go on as
    // B, A, so A and its whole subtree are visited before B.
    const auto& children = object->childObjects();
    for (auto child = children.rbegin(); child != children.rend(); ++child)
        pending.push_back({child->get(), world, own, clip, groupsAllow});
}

void UIRaycaster::Raycast(const Vector2& screenPoint, std::vector<UIRaycastHit>& results) {
    Raycast(&screenPoint, 1, &results);
}

// `results` must hold `count` lists, one per point. Hits are appended; what the lists already
// contain stays.
void UIRaycaster::Raycast(const Vector2* points, size_t count, std::vector<UIRaycastHit>* results,
                          bool frontOnly) {
    if (!isActiveAndEnabled()) return;
    // Without a canvas builtCanvas stays null, so each cast tries a Refresh again and then gives
    // up on the next line.
    if (!builtCanvas || !UpToDate()) Refresh();
    if (!builtCanvas) return;
    const bool viewOnly = builtCamera.get() != nullptr;
    const float w = static_cast<float>(Screen::width());
    const float h = static_cast<float>(Screen::height());
    for (size_t p = 0; p < count; ++p) {
        const Vector2& at = points[p];
        // Outside the camera's view nothing of its canvases is seen.
        if (viewOnly && (at.x < 0 || at.y < 0 || at.x >= w || at.y >= h)) continue;
        if (frontOnly) {
            CastFront(at, results[p]);
        } else {
            CastPoint(at, results[p]);
        }
    }
}

// True when a cast would use the stored snapshot as it is, without a Refresh.
bool UIRaycaster::castsCurrent() const {
    return builtCanvas && UpToDate();
}

// The box test runs over the compact bounds array first, so the larger target is read just for
// likely hits. With a grid, hits from `everywhere` come before those of the cell, so the results
// are not in drawing order; depth gives that.
void UIRaycaster::CastPoint(const Vector2& screenPoint, std::vector<UIRaycastHit>& results) {
    const Rect* box = bounds.data();
    if (grid.columns == 0) {
        const size_t count = bounds.size();
        for (size_t i = 0; i < count; ++i) {
            if (box[i].Contains(screenPoint)) AddHit(i, screenPoint, results);
        }
        return;
    }
    for (uint32_t i : grid.everywhere) {
        if (box[i].Contains(screenPoint)) AddHit(i, screenPoint, results);
    }
    // Contains is strict at the far edges: a point at or past them lies in no rect.
    if (!(screenPoint.x >= grid.area.x && screenPoint.x < grid.area.xMax() &&
          screenPoint.y >= grid.area.y && screenPoint.y < grid.area.yMax()))
        return;
    // Cells are numbered row by row, and the items of cell k lie from start[k] up to, not
    // including, start[k + 1].
    const size_t cell =
        static_cast<size_t>(grid.Row(screenPoint.y) * grid.columns + grid.Column(screenPoint.x));
    for (uint32_t k = grid.start[cell]; k < grid.start[cell + 1]; ++k) {
        const uint32_t i = grid.items[k];
        if (box[i].Contains(screenPoint)) AddHit(i, screenPoint, results);
    }
}

// Targets come in drawing order, so the front-most hit of this caster is the last target that
// holds the point: the candidates are walked from the back and the first that holds is taken.
void UIRaycaster::CastFront(const Vector2& screenPoint, std::vector<UIRaycastHit>& results) {
    const Rect* box = bounds.data();
    // Holds is asked first because AddHit does not tell whether it added anything, and the walk
    // may stop only at a real hit.
    auto take = [&](size_t i) {
        if (!box[i].Contains(screenPoint) || !Holds(i, screenPoint)) return false;
        AddHit(i, screenPoint, results);
        return true;
    };
    if (grid.columns == 0) {
        for (size_t i = bounds.size(); i-- > 0;) {
            if (take(i)) return;
        }
        return;
    }
    const uint32_t* all = grid.everywhere.data();
    size_t a = grid.everywhere.size();
    const uint32_t* cellItems = nullptr;
    size_t c = 0;
    if (screenPoint.x >= grid.area.x && screenPoint.x < grid.area.xMax() &&
        screenPoint.y >= grid.area.y && screenPoint.y < grid.area.yMax()) {
        const size_t cell = static_cast<size_t>(grid.Row(screenPoint.y) * grid.columns +
                                                grid.Column(screenPoint.x));
        cellItems = grid.items.data() + grid.start[cell];
        c = grid.start[cell + 1] - grid.start[cell];
    }
    // Both lists ascend: merge them from their ends.
    while (a > 0 || c > 0) {
        // The larger index was drawn later and is tried first: with `everywhere` 2, 9 and cell
        // items 4, 7 the order is 9, 7, 4, 2. BuildGrid puts a rect in one list or the other, so
        // no index comes up twice. The c == 0 test comes first, which keeps a null cellItems from
        // being read.
        const bool fromAll = c == 0 || (a > 0 && all[a - 1] > cellItems[c - 1]);
        const size_t i = fromAll ? all[--a] : cellItems[--c];
        if (take(i)) return;
    }
}

// Must make the same tests as AddHit; if it accepted a target that AddHit rejects, CastFront would
// stop without a hit. The last test fails once the graphic's handle is empty.
bool UIRaycaster::Holds(size_t i, const Vector2& screenPoint) const {
    const Target& t = targets[i];
    if (!t.clip.Contains(screenPoint)) return false;
    if (t.quad && !InQuad(t.corners, screenPoint)) return false;
    return static_cast<bool>(t.graphic);
}

int UIRaycaster::Grid::Cell(float v, float origin, float inverse, int cells) {
    const float f = (v - origin) * inverse;
    // Written as a negation so that NaN lands in cell 0 as well. Both range checks come before the
    // cast, since converting a float that does not fit an int is undefined. With 10 cells over
    // 0..100, 50 gives cell 5 and 100 gives 10, clamped to 9.
    if (!(f >= 0)) return 0;
    if (f >= static_cast<float>(cells)) return cells - 1;
    return static_cast<int>(f);
}

// Buckets the rects of a big canvas by screen cell, so that a cast tests the few rects of the
// pointer's cell instead of all. Rects that can never hold a point are left out; unbounded ones
// and ones that cover much of the area are tested for every point.
void UIRaycaster::BuildGrid() {
    grid.columns = grid.rows = 0;
    grid.start.clear();
    grid.items.clear();
    grid.everywhere.clear();
    const size_t n = bounds.size();
    // Below this count columns stays 0, which tells the casts to scan the rects one by one.
    if (n < kGridFrom) return;
    auto bounded = [](const Rect& r) {
        return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.xMax()) &&
               std::isfinite(r.yMax());
    };
    // The negated form also treats a NaN size as empty.
    auto empty = [](const Rect& r) { return !(r.width > 0 && r.height > 0); };
    float x0 = kHuge, y0 = kHuge, x1 = -kHuge, y1 = -kHuge;
    for (const Rect& r : bounds) {
        if (empty(r) || !bounded(r)) continue;
        x0 = std::min(x0, r.x);
        y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.xMax());
        y1 = std::max(y1, r.yMax());
    }
    // No bounded area to divide up. The single cell has an empty area and no items, so casts test
    // just the `everywhere` list; columns must not be 0 here, or they would scan all bounds.
    if (!(x1 > x0 && y1 > y0)) {
        for (uint32_t i = 0; i < n; ++i) {
            if (!empty(bounds[i])) grid.everywhere.push_back(i);
        }
        grid.area = Rect();
        grid.columns = grid.rows = 1;
        grid.start.assign(2, 0);
        return;
    }
    // Aims at about two rects per cell: 200 rects give sqrt(100) = 10 cells a side. The cap of 128
    // is reached at 32768 rects.
    const int side = std::clamp(static_cast<int>(std::sqrt(static_cast<double>(n) / 2)), 1, 128);
    grid.columns = grid.rows = side;
    grid.area = Rect(x0, y0, x1 - x0, y1 - y0);
    grid.inverseWidth = static_cast<float>(side) / grid.area.width;
    grid.inverseHeight = static_cast<float>(side) / grid.area.height;
    const size_t cells = static_cast<size_t>(side) * static_cast<size_t>(side);
    grid.start.assign(cells + 1, 0);
    // Two passes: count per cell, then place; indices stay in drawing order within a cell.
    for (int pass = 0; pass < 2; ++pass) {
        for (uint32_t i = 0; i < n; ++i) {
            const Rect& r = bounds[i];
            if (empty(r)) continue;
            const int cx0 = grid.Column(r.x), cx1 = grid.Column(r.xMax());
            const int cy0 = grid.Row(r.y), cy1 = grid.Row(r.yMax());
            const size_t span =
                static_cast<size_t>(cx1 - cx0 + 1) * static_cast<size_t>(cy1 - cy0 + 1);
            // For a 10 by 10 grid a rect over 25 cells is still bucketed, one over 26 is not,
            // since 26 * 4 > 100. This keeps wide rects from filling the item list. Both passes
            // must decide alike, or the second would write past the counted room.
            if (!bounded(r) || span * 4 > cells) {
                if (pass == 0) grid.everywhere.push_back(i);
                continue;
            }
            for (int cy = cy0; cy <= cy1; ++cy) {
                for (int cx = cx0; cx <= cx1; ++cx) {
                    const size_t cell = static_cast<size_t>(cy * side + cx);
                    if (pass == 0) {
                        // Counted one place further on, so that the running sum below turns the
                        // counts into start positions.
                        ++grid.start[cell + 1];
                    } else {
                        grid.items[grid.fill[cell]++] = i;
                    }
                }
            }
        }
        if (pass == 0) {
            // Counts of 2, 0 and 3 are stored as 0, 2, 0, 3 and become 0, 2, 2, 5: the third cell
            // owns items 2 to 4.
            for (size_t c = 0; c < cells; ++c)
                grid.start[c + 1] += grid.start[c];
            grid.items.resize(grid.start[cells]);
            // A separate copy serves as the write position per cell, because the second pass
            // advances it while the casts need `start` unchanged.
            grid.fill.assign(grid.start.begin(), grid.start.end() - 1);
        }
    }
}

void UIRaycaster::AddHit(size_t i, const Vector2& screenPoint, std::vector<UIRaycastHit>& results) {
    const Camera* camera = builtCamera.get();
    {
        const Target& t = targets[i];
        if (!t.clip.Contains(screenPoint)) return;
        if (t.quad && !InQuad(t.corners, screenPoint)) return;
        Graphic* graphic = t.graphic.get();
        if (!graphic) return;
        UIRaycastHit hit;
        hit.sceneObject = graphic->sceneObject();
        hit.raycaster = this;
        hit.sortingOrder = builtOrder;
        hit.depth = t.depth;
        hit.screenPosition = screenPoint;
        hit.worldPosition = {screenPoint.x, screenPoint.y, t.planePoint.z};
        if (camera) {
            // Where the ray through the pixel meets the element's plane.
            const Vector3 a = camera->ScreenToWorldPoint({screenPoint.x, screenPoint.y, 1});
            const Vector3 direction =
                camera->ScreenToWorldPoint({screenPoint.x, screenPoint.y, 2}) - a;
            const float along = Vector3::Dot(direction, t.planeNormal);
            if (along != 0) {
                // Solves (a + direction * k - planePoint) . normal = 0 for k. With the plane at z
                // = 10, a at z = 1 and a direction of (0,0,1), k is 9. A ray parallel to the plane
                // has no such k and is left out by the test above.
                const float k = Vector3::Dot(t.planePoint - a, t.planeNormal) / along;
                hit.worldPosition = a + direction * k;
            }
            // Depth along the camera's forward axis, not the length of the ray, so points on a
            // plane facing the camera share one distance.
            hit.distance = Vector3::Dot(hit.worldPosition - camera->transform()->position(),
                                        camera->transform()->forward());
        } else {
            // Overlay: straight along z onto the plane.
            const Vector3& n = t.planeNormal;
            if (n.z != 0) {
                // The plane equation solved for z: with normal (1,0,1) through the origin, screen
                // x = 5 gives z = -5. A plane seen edge-on has n.z = 0 and keeps the z of its
                // origin.
                hit.worldPosition.z = t.planePoint.z - (n.x * (screenPoint.x - t.planePoint.x) +
                                                        n.y * (screenPoint.y - t.planePoint.y)) /
                                                           n.z;
            }
        }
        results.push_back(hit);
    }
}

}  // namespace keel::engine
