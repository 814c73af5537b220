// Reading and setting the size and corner placement of a UI rect, as the list views lay out
// their items (sizes along one axis, corners pinned to a point).
#pragma once

#include "engine/Math.h"

namespace keel::engine {
class RectTransform;
}

namespace keel {

struct RectTransformExtensions {
    RectTransformExtensions() = delete;

    static void SetDefaultScale(engine::RectTransform* trans);
    // Pivot, lower and upper anchor all at `aVec`.
    static void SetPivotAndAnchors(engine::RectTransform* trans, const engine::Vector2& aVec);

    static engine::Vector2 GetSize(const engine::RectTransform* trans);
    static float GetWidth(const engine::RectTransform* trans);
    static float GetHeight(const engine::RectTransform* trans);

    // Local position (x, y) := newPos, z kept.
    static void SetLocalPosition(engine::RectTransform* trans, const engine::Vector2& newPos);
    // Places one corner of the rect at `newPos` (local coordinates, z kept).
    static void SetLeftBottomPosition(engine::RectTransform* trans, const engine::Vector2& newPos);
    static void SetLeftTopPosition(engine::RectTransform* trans, const engine::Vector2& newPos);
    static void SetRightBottomPosition(engine::RectTransform* trans, const engine::Vector2& newPos);
    static void SetRightTopPosition(engine::RectTransform* trans, const engine::Vector2& newPos);

    // Resizes around the pivot, whatever the anchors: the lower-left offset moves by
    // -d * pivot and the upper-right one by d * (1 - pivot), d being the change of size.
    static void SetSizeDelta(engine::RectTransform* trans, const engine::Vector2& newSize);
    static void SetWidth(engine::RectTransform* trans, float newSize);
    static void SetHeight(engine::RectTransform* trans, float newSize);
};

}  // namespace keel
