/*
 * Connects each follower to the toggle on its element: the base class subscribes in Awake and
 * passes value changes to the virtual OnToggle, where the subclass switches objects or colours.
 * Awake only subscribes and does not apply the toggle's present value.
 */
#include "ui/ToggleChange.h"

#include "engine/SceneObject.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Text.h"
#include "engine/ui/Toggle.h"

namespace keel {

void ToggleListener::Awake() {
    auto* own = sceneObject()->GetComponent<engine::Toggle>();
    if (!own) return;
    toggle = own;
    changedId = own->onValueChanged().Add([this](bool isOn) { OnToggle(isOn); });
}

void ToggleListener::OnDestroy() {
    // The handle is unset when Awake found no toggle or the toggle was destroyed first; there is
    // then no subscription to remove.
    if (toggle) toggle->onValueChanged().Remove(changedId);
}

void ToggleChange_BottomUI::OnToggle(bool isOn) {
    if (Object) Object->SetActive(isOn);
}

void ToggleChange_BottomUIs::OnToggle(bool isOn) {
    for (const auto& object : Objects) {
        if (object) object->SetActive(isOn);
    }
}

void ToggleColorChange::Notify(bool isOn) {
    for (const auto& graphic : gs) {
        if (graphic) graphic->SetColor(isOn ? on : off);
    }
}

void ToggleTextChange::OnToggle(bool isOn) {
    if (text) text->SetColor(isOn ? on : off);
}

}  // namespace keel
