/*
 * Adds a button to the element when it has none, subscribes to its clicks, and lets the end of the
 * punch tween put the scale and the button back and switch the listed objects.
 */
#include "ui/BtnClickEvent.h"

#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/tween/Tweener.h"
#include "engine/ui/Button.h"

namespace keel {

void BtnClickEvent::Awake() {
    auto* own = sceneObject()->GetComponent<engine::Button>();
    if (!own) own = sceneObject()->AddComponent<engine::Button>();
    button = own;
    scale = transform()->localScale();
    clickId = own->onClick().Add([this] { OnClick(); });
}

void BtnClickEvent::OnDestroy() {
    if (button) button->onClick().Remove(clickId);
}

void BtnClickEvent::OnClick() {
    button->SetEnabled(false);
    // The tween may end after this component is gone, so its callback tests a handle instead of
    // capturing `this`.
    const engine::Handle<BtnClickEvent> self(this);
    engine::Tweens::PunchScale(button->transform(), engine::Vector3(0.1f, 0.1f, 0.1f), 0.05f)
        ->OnComplete([self] {
            if (!self) return;
            self->transform()->SetLocalScale(self->scale);
            if (self->button) self->button->SetEnabled(true);
            for (const auto& object : self->Object) {
                if (object) object->SetActive(self->ClickOpen);
            }
        });
}

}  // namespace keel
