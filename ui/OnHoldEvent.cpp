#include "ui/OnHoldEvent.h"

#include "engine/SceneObject.h"
#include "util/UtilsExtend.h"

namespace keel {

void OnHoldEvent::Awake() {
    UtilsExtend::OnEvent(transform(), engine::UIEventType::PointerEnter,
                         [this](engine::UIEventData&) {
                             if (activeObj) activeObj->SetActive(true);
                         });
    UtilsExtend::OnEvent(transform(), engine::UIEventType::PointerExit,
                         [this](engine::UIEventData&) {
                             if (activeObj) activeObj->SetActive(false);
                         });
}

}  // namespace keel
