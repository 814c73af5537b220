// A UI button: a click (from the pointer or from code) invokes onClick while interactable.
#pragma once

#include "engine/Event.h"
#include "engine/ui/Graphic.h"

namespace keel::engine {

class Button : public Component {
public:
    Event<>& onClick() { return clicked; }
    bool interactable() const { return canInteract; }
    void SetInteractable(bool value) { canInteract = value; }
    // What a pointer click does: nothing unless the button is active, enabled and interactable.
    void Click();

private:
    Event<> clicked;
    bool canInteract = true;
};

}  // namespace keel::engine
