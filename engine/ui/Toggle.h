// A UI toggle: an on/off value that a click flips; onValueChanged reports each change. A pointer
// down selects it in the event system.
#pragma once

#include <memory>

#include "engine/Event.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UIEventHandler.h"

namespace keel::engine {

class Toggle : public Component, public UIEventHandler {
public:
    Toggle() = default;
    bool isOn() const { return on; }
    // Sets the value; a change is reported unless `notify` is false.
    void SetIsOn(bool value, bool notify = true);
    Event<bool>& onValueChanged() { return *changed; }
    bool interactable() const { return canInteract; }
    void SetInteractable(bool value) { canInteract = value; }
    void Click();

    bool HandlesEvent(UIEventType type) const override;
    void OnUIEvent(UIEventType type, UIEventData& data) override;
    // The copy has no listeners: they were added by code for the original.
    std::unique_ptr<Component> Clone() const override;

protected:
    Toggle(const Toggle& other) : Component(other), on(other.on), canInteract(other.canInteract) {}

private:
    // Shared: a listener may destroy this toggle while the change is reported.
    std::shared_ptr<Event<bool>> changed = std::make_shared<Event<bool>>();
    bool on = false;
    bool canInteract = true;
};

}  // namespace keel::engine
