/*
 * Turns pointer events on the base into knob movement and per-frame reports. Start prepares the
 * inherited radius and report, then binds three handlers that share draging and dragPointer. Drag
 * events move the knob and refresh its direction through FlashPosition; Update repeats the report,
 * so a finger held still keeps reporting.
 */
#include "ui/StaticMoveStick.h"

#include "engine/Handle.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/ui/PointerEventData.h"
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
    // The knob follows the pointer that began the drag, at that pointer's position; the others
    // are passed over until it lifts.
    const engine::Handle<StaticMoveStick> self(this);
    UtilsExtend::OnEvent(transform(), UIEventType::Drag, [self](engine::UIEventData& data) {
        const engine::PointerEventData* pointer = data.pointer();
        if (!self || !pointer || !self->Follows(*pointer)) return;
        // A drag event that arrives while idle claims the stick here, without onBeginDrag being
        // called.
        if (!self->draging) self->dragPointer = pointer->pointerId;
        self->draging = true;
        // The knob first goes to the raw pointer position, because FlashPosition reads that offset
        // and then clamps it: with radius 50, (100, 0) becomes (50, 0), direction (1, 0).
        self->PlaceKnobAt(*pointer);
        self->FlashPosition(self->center.get());
    });
    UtilsExtend::OnEvent(transform(), UIEventType::BeginDrag, [self](engine::UIEventData& data) {
        const engine::PointerEventData* pointer = data.pointer();
        if (!self || !pointer || !self->Follows(*pointer)) return;
        self->draging = true;
        self->dragPointer = pointer->pointerId;
        const engine::Vector2 at = pointer->position;  // the data may go with a destroyed system
        // The callback may destroy this stick, so a false result must end the handler before self
        // is used again.
        if (!self->Notify("StaticMoveStick onBeginDrag", self->onBeginDrag)) return;
        self->PlaceKnobAt(at);
    });
    UtilsExtend::OnEvent(transform(), UIEventType::PointerUp, [self](engine::UIEventData& data) {
        const engine::PointerEventData* pointer = data.pointer();
        if (!self || !pointer || !self->Follows(*pointer)) return;
        // State and knob are reset before the callback, after which nothing here touches self.
        self->draging = false;
        if (self->center) self->center->SetLocalPosition(Vector3::zero);
        self->Notify("StaticMoveStick onEndDrag", self->onEndDrag);
    });
}

bool StaticMoveStick::Follows(const engine::PointerEventData& pointer) const {
    // While pointer 0 drags, pointer 1 gets false; once draging clears, either is accepted.
    return !draging || pointer.pointerId == dragPointer;
}

void StaticMoveStick::PlaceKnobAt(const engine::PointerEventData& pointer) {
    PlaceKnobAt(pointer.position);
}

void StaticMoveStick::PlaceKnobAt(const Vector2& screenPoint) {
    if (!center) return;
    const Vector2 at = UtilsExtend::ClickPositionOf(transform(), worldCamera, screenPoint);
    center->SetLocalPosition(Vector3(at.x, at.y, 0));
}

void StaticMoveStick::Update() {
    if (draging && dragEvent) dragEvent();
}

}  // namespace keel
