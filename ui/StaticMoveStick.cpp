/*
 * Turns pointer events on the base into knob movement and callbacks. Start picks the knob, sets up
 * the shared stick state and binds the events; these move the knob and switch draging, and Update
 * sends the report while that flag is set.
 */
#include "ui/StaticMoveStick.h"

#include "engine/Handle.h"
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
    // The bindings live on the object's trigger, which outlives this component when a game
    // removes it.
    const engine::Handle<StaticMoveStick> self(this);
    UtilsExtend::OnEvent(transform(), UIEventType::Drag, [self](engine::UIEventData&) {
        if (!self) return;
        self->draging = true;
        // FlashPosition derives the direction from the knob's local position, so the knob goes to
        // the pointer first and is clamped after.
        self->PlaceKnobAtPointer();
        self->FlashPosition(self->center.get());
    });
    UtilsExtend::OnEvent(transform(), UIEventType::BeginDrag, [self](engine::UIEventData&) {
        if (!self) return;
        self->draging = true;
        // False means the callback destroyed this joystick, so no member may be touched after it.
        if (!self->Notify("StaticMoveStick onBeginDrag", self->onBeginDrag)) return;
        self->PlaceKnobAtPointer();
    });
    UtilsExtend::OnEvent(transform(), UIEventType::PointerUp, [self](engine::UIEventData&) {
        if (!self) return;
        self->draging = false;
        if (self->center) self->center->SetLocalPosition(Vector3::zero);
        self->Notify("StaticMoveStick onEndDrag", self->onEndDrag);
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
