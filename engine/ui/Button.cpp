/*
 * Turns UI events into button clicks and toggle switches, each reported to listeners. Both classes
 * take a left pointer click in OnUIEvent and pass it to Click, which code can call as well and
 * which checks that the component may react.
 */
#include "engine/ui/Button.h"

#include "engine/ui/Toggle.h"

namespace keel::engine {

void Button::Click() {
    if (!canInteract || !isActiveAndEnabled()) return;
    // This local share keeps the event alive through Invoke; no member is read afterwards.
    const auto listeners = clicked;
    listeners->Invoke();
}

bool Button::HandlesEvent(UIEventType type) const {
    return type == UIEventType::PointerDown || type == UIEventType::PointerClick ||
           type == UIEventType::Select;
}

void Button::OnUIEvent(UIEventType type, UIEventData& data) {
    PointerEventData* p = data.pointer();
    if (type == UIEventType::PointerClick && p && p->button == PointerEventData::InputButton::Left)
        Click();
}

std::unique_ptr<Component> Button::Clone() const {
    // The copy constructor is protected, so std::make_unique could not call it.
    return std::unique_ptr<Component>(new Button(*this));
}

void Toggle::SetIsOn(bool value, bool notify) {
    if (on == value) return;
    // Stored before the listeners run, so one that sets the same value again returns at the check
    // above.
    on = value;
    if (!notify) return;
    const auto listeners = changed;
    listeners->Invoke(on);
}

void Toggle::Click() {
    if (!canInteract || !isActiveAndEnabled()) return;
    SetIsOn(!on);
}

bool Toggle::HandlesEvent(UIEventType type) const {
    return type == UIEventType::PointerDown || type == UIEventType::PointerClick ||
           type == UIEventType::Select;
}

void Toggle::OnUIEvent(UIEventType type, UIEventData& data) {
    PointerEventData* p = data.pointer();
    if (type == UIEventType::PointerClick && p && p->button == PointerEventData::InputButton::Left)
        Click();
}

std::unique_ptr<Component> Toggle::Clone() const {
    return std::unique_ptr<Component>(new Toggle(*this));
}

}  // namespace keel::engine
