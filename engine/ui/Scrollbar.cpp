#include "engine/ui/Scrollbar.h"

#include "engine/Instantiate.h"
#include "engine/RectTransform.h"
#include "engine/ui/Graphic.h"

namespace keel::engine {

Scrollbar::Scrollbar(const Scrollbar& other)
    : Component(other),
      current(other.current),
      visible(other.visible),
      steps(other.steps),
      dir(other.dir),
      handle(other.handle),
      target(other.target),
      canInteract(other.canInteract) {}

std::unique_ptr<Component> Scrollbar::Clone() const {
    return std::unique_ptr<Component>(new Scrollbar(*this));
}

void Scrollbar::RemapReferences(const CloneMap& map) {
    handle = map.Find(handle.get());
    target = map.Find(target.get());
}

void Scrollbar::SetValue(float v) {
    current = v;
}
void Scrollbar::SetValueWithoutNotify(float v) {
    current = v;
}
void Scrollbar::SetSize(float v) {
    visible = v;
}
void Scrollbar::SetNumberOfSteps(int v) {
    steps = v;
}
void Scrollbar::SetDirection(Direction v) {
    dir = v;
}
void Scrollbar::SetHandleRect(RectTransform* rect) {
    handle = rect;
}
bool Scrollbar::HandlesEvent(UIEventType) const {
    return false;
}
void Scrollbar::OnUIEvent(UIEventType, UIEventData&) {}

}  // namespace keel::engine
