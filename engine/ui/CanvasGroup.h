// Groups a UI subtree for fading and for switching pointer input on or off: with ray casts off
// (blocksRaycasts false) no element of the subtree is hit by the pointer.
#pragma once

#include "engine/Component.h"
#include "engine/Transform.h"

namespace keel::engine {

class CanvasGroup : public Component {
public:
    float alpha() const { return opacity; }
    void SetAlpha(float value) { opacity = value < 0 ? 0 : (value > 1 ? 1 : value); }
    bool interactable() const { return canInteract; }
    void SetInteractable(bool value) { canInteract = value; }
    bool blocksRaycasts() const { return blocks; }
    void SetBlocksRaycasts(bool value) {
        if (blocks == value) return;
        blocks = value;
        MarkUILayoutChanged(sceneObject());
    }
    // Groups above this one are not looked at for the subtree.
    bool ignoreParentGroups() const { return ignoreParents; }
    void SetIgnoreParentGroups(bool value) {
        if (ignoreParents == value) return;
        ignoreParents = value;
        MarkUILayoutChanged(sceneObject());
    }
    std::unique_ptr<Component> Clone() const override { return CopyOf(*this); }

private:
    float opacity = 1;
    bool canInteract = true;
    bool blocks = true;
    bool ignoreParents = false;
};

}  // namespace keel::engine
