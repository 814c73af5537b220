/*
 * Shows activeObj while at least one pointer is over the element. Awake binds enter and exit
 * handlers that share the list of pointer ids in over, and the object is hidden only when an exit
 * empties that list.
 */
#include "ui/OnHoldEvent.h"

#include "engine/Handle.h"
#include "engine/SceneObject.h"
#include "engine/ui/PointerEventData.h"
#include "util/UtilsExtend.h"

namespace keel {

void OnHoldEvent::Awake() {
    // The bindings live on the element's trigger, which outlives this component when a game
    // removes it.
    const engine::Handle<OnHoldEvent> self(this);
    over.reserve(4);
    UtilsExtend::OnEvent(transform(), engine::UIEventType::PointerEnter,
                         [self](engine::UIEventData& data) {
                             if (!self) return;
                             const auto* pointer = data.pointer();
                             const int id = pointer ? pointer->pointerId : -1;
                             // Removing the id first keeps each pointer in the list once, even if
                             // enter arrives twice. Events without pointer data share the id -1.
                             std::erase(self->over, id);
                             self->over.push_back(id);
                             if (self->activeObj) self->activeObj->SetActive(true);
                         });
    UtilsExtend::OnEvent(transform(), engine::UIEventType::PointerExit,
                         [self](engine::UIEventData& data) {
                             if (!self) return;
                             const auto* pointer = data.pointer();
                             // Erasing an id that is not listed does nothing, so an exit without a
                             // matching enter is harmless to the list.
                             std::erase(self->over, pointer ? pointer->pointerId : -1);
                             if (!self->over.empty()) return;  // another finger still rests
                             if (self->activeObj) self->activeObj->SetActive(false);
                         });
}

}  // namespace keel
