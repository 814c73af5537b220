/*
 * Computes a UI element's rect, offsets and local position from its anchors, pivot, anchored
 * position and size delta. Nothing derived is cached: rect() asks the parent for its rect, which
 * asks its own parent, up to the first one that isn't a RectTransform. Setters turn the wanted
 * value back into the stored fields.
 */
#include "engine/RectTransform.h"

#include "engine/SceneObject.h"

namespace keel::engine {
namespace {

Vector2 Times(const Vector2& a, const Vector2& b) {
    return {a.x * b.x, a.y * b.y};
}

}  // namespace

Rect RectTransform::parentRect() const {
    Transform* p = parent();
    // The cast gives null for no parent as well as for a plain Transform; the empty rect then
    // makes the size equal to sizeDelta.
    auto* rectParent = dynamic_cast<RectTransform*>(p);
    return rectParent ? rectParent->rect() : Rect();
}

// The point anchoredPosition is measured from. For a parent rect (-200, -100, 400, 200), x anchors
// 0 to 1 and pivot x 0.25, x is -200 + 400 * 0.25 = -100.
Vector2 RectTransform::anchorReference(const Rect& p) const {
    const Vector2 fraction{anchorMinValue.x + (anchorMaxValue.x - anchorMinValue.x) * pivotValue.x,
                           anchorMinValue.y + (anchorMaxValue.y - anchorMinValue.y) * pivotValue.y};
    return p.min() + Times(p.size(), fraction);
}

Rect RectTransform::rect() const {
    return RectIn(parentRect());
}

Rect RectTransform::RectIn(const Rect& p) const {
    const Vector2 size = Times(p.size(), anchorMaxValue - anchorMinValue) + sizeDeltaValue;
    return Rect(Times(-pivotValue, size), size);
}

Vector2 RectTransform::offsetMin() const {
    return anchoredPositionValue - Times(sizeDeltaValue, pivotValue);
}

// Moves the lower-left edges and leaves offsetMax as it was. With sizeDelta 100, pivot 0.5 and
// position 0, going from -50 to -30 gives delta 20, sizeDelta 80 and position 10, so offsetMax is
// still 10 + 40 = 50.
void RectTransform::SetOffsetMin(const Vector2& value) {
    const Vector2 delta = value - offsetMin();
    Set(sizeDeltaValue, sizeDeltaValue - delta);
    Set(anchoredPositionValue, anchoredPositionValue + Times(delta, Vector2::one - pivotValue));
}

Vector2 RectTransform::offsetMax() const {
    return anchoredPositionValue + Times(sizeDeltaValue, Vector2::one - pivotValue);
}

void RectTransform::SetOffsetMax(const Vector2& value) {
    const Vector2 delta = value - offsetMax();
    Set(sizeDeltaValue, sizeDeltaValue + delta);
    Set(anchoredPositionValue, anchoredPositionValue + Times(delta, pivotValue));
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
    const Rect p = parentRect();
    const int i = static_cast<int>(axis);
    const float span = (i == 0 ? p.width : p.height) * (anchorMaxValue[i] - anchorMinValue[i]);
    Vector2 value = sizeDeltaValue;
    // The anchors already give `span`: for a parent 400 wide, anchors 0.25 to 0.75 and size 150,
    // sizeDelta becomes 150 - 200 = -50.
    value[i] = size - span;
    Set(sizeDeltaValue, value);
}

std::array<Vector3, 4> RectTransform::GetWorldCorners() const {
    const Rect r = rect();
    return {TransformPoint(Vector3(r.xMin(), r.yMin(), 0)),
            TransformPoint(Vector3(r.xMin(), r.yMax(), 0)),
            TransformPoint(Vector3(r.xMax(), r.yMax(), 0)),
            TransformPoint(Vector3(r.xMax(), r.yMin(), 0))};
}

Vector3 RectTransform::localPosition() const {
    return LocalPositionIn(parentRect());
}

Vector3 RectTransform::LocalPositionIn(const Rect& p) const {
    const Vector2 xy = anchorReference(p) + anchoredPositionValue;
    return {xy.x, xy.y, localPos.z};
}

// x and y are kept as anchoredPosition, z in localPos, so a move in z has to report its change
// separately.
void RectTransform::SetLocalPosition(const Vector3& value) {
    Set(anchoredPositionValue, Vector2(value.x, value.y) - anchorReference(parentRect()));
    if (localPos.z != value.z) {
        localPos.z = value.z;
        Changed();
    }
}

}  // namespace keel::engine
