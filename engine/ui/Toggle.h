// A UI toggle: an on/off value that a click flips; onValueChanged reports each change.
#pragma once

#include "engine/Event.h"
#include "engine/ui/Graphic.h"

namespace keel::engine {

class Toggle : public Component {
public:
    bool isOn() const { return on; }
    // Sets the value; a change is reported unless `notify` is false.
    void SetIsOn(bool value, bool notify = true);
    Event<bool>& onValueChanged() { return changed; }
    bool interactable() const { return canInteract; }
    void SetInteractable(bool value) { canInteract = value; }
    void Click();

private:
    Event<bool> changed;
    bool on = false;
    bool canInteract = true;
};

}  // namespace keel::engine
