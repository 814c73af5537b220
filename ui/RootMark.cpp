/*
 * Lays a bar between two stored points; setting a point only stores it, so the bar changes when
 * FlashPosition runs, which needs the rect and height that Awake takes.
 */
#include "ui/RootMark.h"

#include <cmath>

#include "engine/RectTransform.h"
#include "engine/SceneObject.h"

namespace keel {

using engine::Vector2;
using engine::Vector3;

void RootMark::Awake() {
    rect = sceneObject()->rectTransform();
    if (rect) y = rect->rect().height;
}

void RootMark::FlashPosition() {
    if (!rect) return;
    const float d = Vector2::Distance(startPoint, endPoint);
    rect->SetSizeWithCurrentAnchors(engine::RectTransform::Axis::Horizontal, d * 100);
    rect->SetSizeWithCurrentAnchors(engine::RectTransform::Axis::Vertical, y);
    // The factor d * 100 / 200 is half the distance: from (0, 0) to (6, 8), d is 10 and mid is (3,
    // 4).
    const Vector2 mid = startPoint + (endPoint - startPoint).normalized() * (d * 100 / 200);
    rect->SetLocalPosition(Vector3(mid.x, mid.y, 0));
    const float angle =
        std::atan2(endPoint.y - startPoint.y, endPoint.x - startPoint.x) * 57.2957763671875f;
    rect->SetLocalEulerAngles(Vector3(0, 0, angle));
    if (rect->childCount() > 0) rect->GetChild(0)->SetLocalEulerAngles(Vector3(0, 0, -angle));
}

}  // namespace keel
