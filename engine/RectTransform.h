// A UI rect: the transform of a UI element, laid out against its parent's rect.
//
// With P the parent's rect (zero for a parent that is not a UI rect):
//   size           = P.size * (anchorMax - anchorMin) + sizeDelta;   own rect = (-pivot * size,
//   size) localPosition  = P.min + P.size * lerp(anchorMin, anchorMax, pivot) + anchoredPosition (z
//   kept) offsetMin      = anchoredPosition - sizeDelta * pivot offsetMax      = anchoredPosition +
//   sizeDelta * (1 - pivot)
#pragma once

#include <array>

#include "engine/Rect.h"
#include "engine/Transform.h"

namespace keel::engine {

class RectTransform final : public Transform {
public:
    enum class Axis { Horizontal = 0, Vertical = 1 };

    RectTransform() { uiRect = true; }

    const Vector2& anchorMin() const { return anchorMinValue; }
    void SetAnchorMin(const Vector2& value) { Set(anchorMinValue, value); }
    const Vector2& anchorMax() const { return anchorMaxValue; }
    void SetAnchorMax(const Vector2& value) { Set(anchorMaxValue, value); }
    const Vector2& pivot() const { return pivotValue; }
    void SetPivot(const Vector2& value) { Set(pivotValue, value); }
    const Vector2& anchoredPosition() const { return anchoredPositionValue; }
    void SetAnchoredPosition(const Vector2& value) { Set(anchoredPositionValue, value); }
    const Vector2& sizeDelta() const { return sizeDeltaValue; }
    void SetSizeDelta(const Vector2& value) { Set(sizeDeltaValue, value); }

    Vector2 offsetMin() const;
    void SetOffsetMin(const Vector2& value);
    Vector2 offsetMax() const;
    void SetOffsetMax(const Vector2& value);

    // The rect in this element's own space: (-pivot * size, size).
    Rect rect() const;
    // The rect and the local position for a parent rect already known (a walk down the UI tree
    // computes each parent's rect once).
    Rect RectIn(const Rect& parentRect) const;
    Vector3 LocalPositionIn(const Rect& parentRect) const;
    Vector2 size() const { return rect().size(); }
    // Keeps the anchors and sets sizeDelta so that the size along `axis` becomes `size`.
    void SetSizeWithCurrentAnchors(Axis axis, float size);
    // World positions of the corners: lower-left, upper-left, upper-right, lower-right.
    std::array<Vector3, 4> GetWorldCorners() const;

    Vector3 localPosition() const override;
    void SetLocalPosition(const Vector3& value) override;

private:
    void Set(Vector2& field, const Vector2& value) {
        if (Vector2::ExactlyEqual(field, value)) return;
        field = value;
        Changed();
    }
    Rect parentRect() const;
    Vector2 anchorReference(const Rect& p) const;

    Vector2 anchorMinValue{0.5f, 0.5f};
    Vector2 anchorMaxValue{0.5f, 0.5f};
    Vector2 pivotValue{0.5f, 0.5f};
    Vector2 anchoredPositionValue{0, 0};
    Vector2 sizeDeltaValue{100, 100};
};

}  // namespace keel::engine
