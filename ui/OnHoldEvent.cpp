#include "ui/OnHoldEvent.h"

#include "engine/Handle.h"
#include "engine/SceneObject.h"
#include "util/UtilsExtend.h"

namespace keel {

void OnHoldEvent::Awake() {
    // The bindings live on the element's trigger, which outlives this component when a game
    // removes it.
    const engine::Handle<OnHoldEvent> self(this);
    UtilsExtend::OnEvent(transform(), engine::UIEventType::PointerEnter,
                         [self](engine::UIEventData&) {
                             if (self && self->activeObj) self->activeObj->SetActive(true);
                         });
    UtilsExtend::OnEvent(transform(), engine::UIEventType::PointerExit,
                         [self](engine::UIEventData&) {
                             if (self && self->activeObj) self->activeObj->SetActive(false);
                         });
}

}  // namespace keel
