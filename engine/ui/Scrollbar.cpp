/*
 * Keeps the handle's anchors in step with value, size and direction, and turns pointer input back
 * into a value. New values pass through Set, which clamps, snaps, moves the handle and then
 * reports, so a listener finds the handle already in place. OnUIEvent checks button, state and
 * hierarchy before it acts. BeginDrag stores the grab offset that DragTo subtracts on later Drag
 * events.
 */
#include "engine/ui/Scrollbar.h"

#include <cmath>

#include "engine/Instantiate.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/UserCallback.h"
#include "engine/ui/UIRectGeometry.h"

namespace keel::engine {

// The grab offset and `changed` are left to their default initializers, which gives the copy an
// event of its own. A new setting must be added to this list, or clones silently lose it.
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

// Until this runs, a clone's handles still refer to the objects of the scrollbar it was copied
// from.
void Scrollbar::RemapReferences(const CloneMap& map) {
    handle = map.Find(handle.get());
    target = map.Find(target.get());
}

int Scrollbar::axis() const {
    return dir == Direction::LeftToRight || dir == Direction::RightToLeft ? 0 : 1;
}

bool Scrollbar::reversed() const {
    return dir == Direction::RightToLeft || dir == Direction::TopToBottom;
}

void Scrollbar::Set(float v, bool notify) {
    v = Mathf::Clamp01(v);
    // With 5 steps, 0.6 becomes round(2.4) / 4 = 0.5. Requiring more than one step also keeps
    // `last` from being zero.
    if (steps > 1) {
        const float last = static_cast<float>(steps - 1);
        v = std::round(v * last) / last;
    }
    if (v == current) {
        UpdateHandle();
        return;
    }
    current = v;
    UpdateHandle();
    if (!notify) return;
    // The local pointer keeps the event alive if a listener destroys this scrollbar, so no member
    // may be used after Invoke.
    const auto listeners = changed;
    listeners->Invoke(current);
}

void Scrollbar::SetValue(float v) {
    Set(v, true);
}

void Scrollbar::SetValueWithoutNotify(float v) {
    Set(v, false);
}

void Scrollbar::SetSize(float v) {
    visible = Mathf::Clamp01(v);
    UpdateHandle();
}

void Scrollbar::SetNumberOfSteps(int v) {
    steps = v;
    // The current value may lie between the new steps; snapping it is reported like any other
    // change.
    Set(current, true);
}

void Scrollbar::SetDirection(Direction v) {
    dir = v;
    UpdateHandle();
}

void Scrollbar::SetHandleRect(RectTransform* rect) {
    handle = rect;
    UpdateHandle();
}

// The handle spans `size` of the bar, placed at `value` of the rest.
void Scrollbar::UpdateHandle() {
    RectTransform* h = handle.get();
    if (!h) return;
    const int a = axis();
    // Value 0.25 with size 0.2 gives 0.25 * 0.8 = 0.2, so the handle spans 0.2..0.4, or 0.6..0.8
    // when reversed. The anchors across the bar keep their values.
    const float movement = current * (1 - visible);
    Vector2 min = h->anchorMin();
    Vector2 max = h->anchorMax();
    if (reversed()) {
        min[a] = 1 - movement - visible;
        max[a] = 1 - movement;
    } else {
        min[a] = movement;
        max[a] = movement + visible;
    }
    h->SetAnchorMin(min);
    h->SetAnchorMax(max);
}

bool Scrollbar::HandlesEvent(UIEventType type) const {
    return type == UIEventType::InitializePotentialDrag || type == UIEventType::BeginDrag ||
           type == UIEventType::Drag || type == UIEventType::PointerDown;
}

void Scrollbar::OnUIEvent(UIEventType type, UIEventData& data) {
    PointerEventData* p = data.pointer();
    RectTransform* h = handle.get();
    if (!p || !canInteract || !isActiveAndEnabled() || !h) return;
    if (p->button != PointerEventData::InputButton::Left) return;
    // DragTo dereferences the parent and its rect without checking, so it relies on this test
    // having passed.
    RectTransform* container = h->parent() ? h->parent()->sceneObject()->rectTransform() : nullptr;
    if (!container) return;
    Camera* camera = p->pressEventCamera();
    switch (type) {
        case UIEventType::InitializePotentialDrag:
            p->useDragThreshold = false;  // the handle follows at once
            break;
        case UIEventType::BeginDrag: {
            // Without a grab on the handle the offset stays zero, and dragging centres the handle
            // on the pointer.
            handleGrabOffset = Vector2::zero;
            Vector2 local;
            // Where the handle was grabbed stays under the pointer.
            if (UIRectGeometry::RectangleContainsScreenPoint(h, p->pressPosition, camera) &&
                UIRectGeometry::ScreenPointToLocalPointInRectangle(h, p->pressPosition, camera,
                                                                   local))
                handleGrabOffset = local - h->rect().center();
            break;
        }
        case UIEventType::Drag:
            DragTo(*p);
            break;
        case UIEventType::PointerDown: {
            // A press on the bar beside the handle moves it one page towards the pointer.
            if (UIRectGeometry::RectangleContainsScreenPoint(h, p->position, camera)) break;
            Vector2 local;
            if (!UIRectGeometry::ScreenPointToLocalPointInRectangle(h, p->position, camera, local))
                break;
            const float side = axis() == 0 ? local.x : local.y;
            // A handle of size 0 would give a page of 0 and never move, hence the fallback.
            const float page = visible > 0 ? visible : 0.1f;
            // Reversal flips the sign: right to left, a press at negative x gives true != true, so
            // the value grows by a page. Set clamps any overshoot.
            SetValue(current + ((side < 0) != reversed() ? -page : page));
            break;
        }
        default:
            break;
    }
}

void Scrollbar::DragTo(PointerEventData& data) {
    RectTransform* h = handle.get();
    RectTransform* container = h->parent()->sceneObject()->rectTransform();
    Vector2 local;
    if (!UIRectGeometry::ScreenPointToLocalPointInRectangle(container, data.position,
                                                            data.pressEventCamera(), local))
        return;
    const Rect box = container->rect();
    const Vector2 centre = local - handleGrabOffset - box.position();
    // Anchors alone encode the value, so sizeDelta is left out when going from the handle's centre
    // to its lower corner.
    const Vector2 corner = centre - (h->rect().size() - h->sizeDelta()) * 0.5f;
    const int a = axis();
    const float remaining = (a == 0 ? box.width : box.height) * (1 - visible);
    // At size 1 the handle fills the bar and has no travel to divide by. Otherwise, on a 200 wide
    // bar with size 0.2, the travel is 160 and a corner at 40 gives 0.25.
    if (remaining <= 0) return;
    const float along = (a == 0 ? corner.x : corner.y) / remaining;
    SetValue(reversed() ? 1 - along : along);
}

}  // namespace keel::engine
