#include "engine/ui/ScrollRect.h"

#include "engine/Instantiate.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/ui/Scrollbar.h"

namespace keel::engine {

ScrollRect::ScrollRect(const ScrollRect& other)
    : Component(other),
      contentRect(other.contentRect),
      viewportRect(other.viewportRect),
      barH(other.barH),
      barV(other.barV),
      moveHorizontal(other.moveHorizontal),
      moveVertical(other.moveVertical),
      movement(other.movement),
      springTime(other.springTime),
      glide(other.glide),
      deceleration(other.deceleration),
      sensitivity(other.sensitivity) {}

std::unique_ptr<Component> ScrollRect::Clone() const {
    return std::unique_ptr<Component>(new ScrollRect(*this));
}

void ScrollRect::RemapReferences(const CloneMap& map) {
    contentRect = map.Find(contentRect.get());
    viewportRect = map.Find(viewportRect.get());
    barH = map.Find(barH.get());
    barV = map.Find(barV.get());
}

void ScrollRect::SetContent(RectTransform* value) {
    contentRect = value;
}
void ScrollRect::SetViewport(RectTransform* value) {
    viewportRect = value;
}
RectTransform* ScrollRect::viewRect() const {
    if (auto* v = viewportRect.get()) return v;
    return sceneObject() ? sceneObject()->rectTransform() : nullptr;
}
Vector2 ScrollRect::normalizedPosition() const {
    return {};
}
void ScrollRect::SetNormalizedPosition(const Vector2&) {}
float ScrollRect::horizontalNormalizedPosition() const {
    return 0;
}
void ScrollRect::SetHorizontalNormalizedPosition(float) {}
float ScrollRect::verticalNormalizedPosition() const {
    return 0;
}
void ScrollRect::SetVerticalNormalizedPosition(float) {}
void ScrollRect::SetHorizontalScrollbar(Scrollbar* bar) {
    barH = bar;
}
void ScrollRect::SetVerticalScrollbar(Scrollbar* bar) {
    barV = bar;
}
bool ScrollRect::HandlesEvent(UIEventType) const {
    return false;
}
void ScrollRect::OnUIEvent(UIEventType, UIEventData&) {}
void ScrollRect::LateUpdate() {}
void ScrollRect::OnEnable() {}
void ScrollRect::OnDisable() {}

}  // namespace keel::engine
