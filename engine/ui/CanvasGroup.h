// Groups a UI subtree for fading and for switching pointer input on or off.
#pragma once

#include "engine/Component.h"

namespace keel::engine {

class CanvasGroup : public Component {
public:
    float alpha() const { return opacity; }
    void SetAlpha(float value) { opacity = value < 0 ? 0 : (value > 1 ? 1 : value); }
    bool interactable() const { return canInteract; }
    void SetInteractable(bool value) { canInteract = value; }
    bool blocksRaycasts() const { return blocks; }
    void SetBlocksRaycasts(bool value) { blocks = value; }

private:
    float opacity = 1;
    bool canInteract = true;
    bool blocks = true;
};

}  // namespace keel::engine
