// A UI button: a click (from the pointer or from code) invokes onClick while interactable. A
// pointer down selects it in the event system.
#pragma once

#include <memory>

#include "engine/Event.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UIEventHandler.h"

namespace keel::engine {

class Button : public Component, public UIEventHandler {
public:
    Button() = default;
    Event<>& onClick() { return *clicked; }
    bool interactable() const { return canInteract; }
    void SetInteractable(bool value) { canInteract = value; }
    // What a pointer click does: nothing unless the button is active, enabled and interactable.
    void Click();

    // Takes pointer down (selects the button), click and select.
    bool HandlesEvent(UIEventType type) const override;
    void OnUIEvent(UIEventType type, UIEventData& data) override;
    // The copy has no listeners: they were added by code for the original.
    std::unique_ptr<Component> Clone() const override;

protected:
    Button(const Button& other) : Component(other), canInteract(other.canInteract) {}

private:
    // Shared: a listener may destroy this button while the click is reported.
    std::shared_ptr<Event<>> clicked = std::make_shared<Event<>>();
    bool canInteract = true;
};

}  // namespace keel::engine
