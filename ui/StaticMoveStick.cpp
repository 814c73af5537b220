#include "ui/StaticMoveStick.h"

#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "util/UtilsExtend.h"

namespace keel {

using engine::UIEventType;
using engine::Vector2;
using engine::Vector3;

void StaticMoveStick::Start() {
    if (!center && transform()->childCount() > 0) center = transform()->GetChild(0);
    knobTransform = center;
    const auto* base = sceneObject()->rectTransform();
    SetUpStick(base ? base->rect().width : 0);
    UtilsExtend::OnEvent(transform(), UIEventType::Drag, [this](engine::UIEventData&) {
        draging = true;
        PlaceKnobAtPointer();
        FlashPosition(center.get());
    });
    UtilsExtend::OnEvent(transform(), UIEventType::BeginDrag, [this](engine::UIEventData&) {
        draging = true;
        if (!Notify("StaticMoveStick onBeginDrag", onBeginDrag)) return;
        PlaceKnobAtPointer();
    });
    UtilsExtend::OnEvent(transform(), UIEventType::PointerUp, [this](engine::UIEventData&) {
        draging = false;
        if (center) center->SetLocalPosition(Vector3::zero);
        Notify("StaticMoveStick onEndDrag", onEndDrag);
    });
}

void StaticMoveStick::PlaceKnobAtPointer() {
    if (!center) return;
    const Vector2 at = UtilsExtend::CurClickPosition(transform(), worldCamera);
    center->SetLocalPosition(Vector3(at.x, at.y, 0));
}

void StaticMoveStick::Update() {
    if (draging && dragEvent) dragEvent();
}

}  // namespace keel
