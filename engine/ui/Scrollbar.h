// A scrollbar: a handle that shows a position (value, 0..1) and a visible fraction (size, 0..1)
// along the bar; dragging the handle or pressing the bar moves the value. The handle's anchors
// along the bar's axis are set from value and size. The target graphic is what the bar shows
// for the handle (the handle's image).
#pragma once

#include <memory>

#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/Handle.h"
#include "engine/Math.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/UIEventHandler.h"

namespace keel::engine {

class RectTransform;

class Scrollbar : public Component, public UIEventHandler {
public:
    enum class Direction { LeftToRight, RightToLeft, BottomToTop, TopToBottom };

    Scrollbar() = default;

    // Kept within 0..1 (and on a step when numberOfSteps > 1); a change is reported.
    float value() const { return current; }
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    // Kept within 0..1.
    float size() const { return visible; }
    void SetSize(float v);
    // Above 1: the value snaps to that many evenly spaced steps.
    int numberOfSteps() const { return steps; }
    void SetNumberOfSteps(int v);
    Direction direction() const { return dir; }
    void SetDirection(Direction v);
    RectTransform* handleRect() const { return handle.get(); }
    void SetHandleRect(RectTransform* rect);
    Graphic* targetGraphic() const { return target.get(); }
    void SetTargetGraphic(Graphic* graphic) { target = graphic; }
    bool interactable() const { return canInteract; }
    void SetInteractable(bool value) { canInteract = value; }

    Event<float>& onValueChanged() { return *changed; }

    // Takes initialize-potential-drag, begin drag and drag (moving the handle with the pointer)
    // and pointer down on the bar outside the handle (a page towards the pointer).
    bool HandlesEvent(UIEventType type) const override;
    void OnUIEvent(UIEventType type, UIEventData& data) override;

    // The copy keeps handle and target graphic (their copies inside the copied hierarchy) and
    // has no listeners.
    std::unique_ptr<Component> Clone() const override;
    void RemapReferences(const CloneMap& map) override;

protected:
    Scrollbar(const Scrollbar& other);

private:
    void Set(float v, bool notify);
    void UpdateHandle();
    int axis() const;
    bool reversed() const;
    void DragTo(PointerEventData& data);

    float current = 0;
    float visible = 0.2f;
    int steps = 0;
    Direction dir = Direction::LeftToRight;
    Handle<RectTransform> handle;
    Handle<Graphic> target;
    bool canInteract = true;
    Vector2 handleGrabOffset;
    // Shared: a listener may destroy this scrollbar while the change is reported.
    std::shared_ptr<Event<float>> changed = std::make_shared<Event<float>>();
};

}  // namespace keel::engine
