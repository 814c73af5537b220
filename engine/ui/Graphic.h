// The base of UI elements that show something: a colour and whether pointer input hits it.
#pragma once

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Transform.h"

namespace keel::engine {

class RectTransform;

class Graphic : public Component {
public:
    const Color& color() const { return tint; }
    void SetColor(const Color& value) { tint = value; }
    bool raycastTarget() const { return hitByPointer; }
    void SetRaycastTarget(bool value) {
        if (hitByPointer == value) return;
        hitByPointer = value;
        MarkUILayoutChanged(sceneObject());
    }
    RectTransform* rectTransform() const;
    // Rebuilds what the element draws; the headless engine draws nothing, so only the count is
    // kept.
    virtual void SetVerticesDirty() { ++rebuilds; }
    int rebuildCount() const { return rebuilds; }
    std::unique_ptr<Component> Clone() const override { return CopyOf(*this); }

private:
    Color tint = Color::white;
    bool hitByPointer = true;
    int rebuilds = 0;
};

}  // namespace keel::engine
