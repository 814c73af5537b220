#include "engine/ui/Button.h"

#include "engine/ui/Toggle.h"

namespace keel::engine {

void Button::Click() {
    if (!canInteract || !isActiveAndEnabled()) return;
    clicked.Invoke();
}

void Toggle::SetIsOn(bool value, bool notify) {
    if (on == value) return;
    on = value;
    if (notify) changed.Invoke(on);
}

void Toggle::Click() {
    if (!canInteract || !isActiveAndEnabled()) return;
    SetIsOn(!on);
}

}  // namespace keel::engine
