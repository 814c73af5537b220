/*
 * Places and resizes UI rects through the engine's local position, anchors and offsets. The corner
 * setters turn a wanted corner into the matching pivot position and hand it to SetLocalPosition,
 * while SetWidth and SetHeight fill in the unchanged axis and go through SetSizeDelta. No pointer
 * is tested, so callers must pass a live transform.
 */
#include "ui/RectTransformExtensions.h"

#include "engine/RectTransform.h"

namespace keel {

using engine::RectTransform;
using engine::Vector2;
using engine::Vector3;

void RectTransformExtensions::SetDefaultScale(RectTransform* trans) {
    trans->SetLocalScale(Vector3::one);
}

void RectTransformExtensions::SetPivotAndAnchors(RectTransform* trans, const Vector2& aVec) {
    trans->SetPivot(aVec);
    trans->SetAnchorMin(aVec);
    trans->SetAnchorMax(aVec);
}

Vector2 RectTransformExtensions::GetSize(const RectTransform* trans) {
    return trans->rect().size();
}

float RectTransformExtensions::GetWidth(const RectTransform* trans) {
    return trans->rect().width;
}

float RectTransformExtensions::GetHeight(const RectTransform* trans) {
    return trans->rect().height;
}

void RectTransformExtensions::SetLocalPosition(RectTransform* trans, const Vector2& newPos) {
    trans->SetLocalPosition(Vector3(newPos.x, newPos.y, trans->localPosition().z));
}

// The local position is where the pivot sits, so the corner is shifted by the part of the size
// between it and the pivot: with size (100, 40), pivot (0.5, 0.5) and newPos (10, 20), the
// position becomes (60, 40).
void RectTransformExtensions::SetLeftBottomPosition(RectTransform* trans, const Vector2& newPos) {
    const Vector2 size = GetSize(trans), pivot = trans->pivot();
    SetLocalPosition(trans, {newPos.x + pivot.x * size.x, newPos.y + pivot.y * size.y});
}

void RectTransformExtensions::SetLeftTopPosition(RectTransform* trans, const Vector2& newPos) {
    const Vector2 size = GetSize(trans), pivot = trans->pivot();
    SetLocalPosition(trans, {newPos.x + pivot.x * size.x, newPos.y - (1 - pivot.y) * size.y});
}

void RectTransformExtensions::SetRightBottomPosition(RectTransform* trans, const Vector2& newPos) {
    const Vector2 size = GetSize(trans), pivot = trans->pivot();
    SetLocalPosition(trans, {newPos.x - (1 - pivot.x) * size.x, newPos.y + pivot.y * size.y});
}

void RectTransformExtensions::SetRightTopPosition(RectTransform* trans, const Vector2& newPos) {
    const Vector2 size = GetSize(trans), pivot = trans->pivot();
    SetLocalPosition(trans, {newPos.x - (1 - pivot.x) * size.x, newPos.y - (1 - pivot.y) * size.y});
}

void RectTransformExtensions::SetSizeDelta(RectTransform* trans, const Vector2& newSize) {
    // Both values are read before the offsets change, since moving offsetMin alters the size.
    // Growing from (100, 40) to (140, 60) with pivot (0.5, 0) moves offsetMin by (-20, 0) and
    // offsetMax by (20, 20).
    const Vector2 d = newSize - GetSize(trans), pivot = trans->pivot();
    trans->SetOffsetMin(trans->offsetMin() - d * pivot);
    trans->SetOffsetMax(trans->offsetMax() + d * (Vector2::one - pivot));
}

void RectTransformExtensions::SetWidth(RectTransform* trans, float newSize) {
    SetSizeDelta(trans, {newSize, GetHeight(trans)});
}

void RectTransformExtensions::SetHeight(RectTransform* trans, float newSize) {
    SetSizeDelta(trans, {GetWidth(trans), newSize});
}

}  // namespace keel
