/*
 * Moves a content rect behind a viewport by drag, wheel, scrollbar or code, and keeps scrollbars
 * and listeners in step with it. Pointer handlers place the content at once; LateUpdate then adds
 * the glide or the spring back, measures drag velocity and reports a change. The methods share
 * viewBounds and contentBounds, both in the viewport's local space. CalculateOffset and
 * UpdateScrollbars read these cached bounds, so UpdateBounds has to run first whenever the content
 * or viewport may have moved.
 */
#include "engine/ui/ScrollRect.h"

#include <cmath>
#include <limits>

#include "engine/Assert.h"
#include "engine/Instantiate.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/UIRectGeometry.h"

namespace keel::engine {
namespace {

// A critically damped spring toward `target` that takes about `smoothTime` seconds; `speed` is
// the spring's velocity, carried from frame to frame.
float SmoothDamp(float current, float target, float& speed, float smoothTime, float dt) {
    // The floor keeps omega finite when the spring time is zero or negative.
    smoothTime = std::max(0.0001f, smoothTime);
    const float omega = 2.0f / smoothTime;
    const float x = omega * dt;
    const float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    const float change = current - target;
    const float temp = (speed + omega * change) * dt;
    speed = (speed - omega * temp) * decay;
    float output = target + (change + temp) * decay;
    // Never past the target.
    if ((target - current > 0) == (output > target)) {
        // Landing also ends the motion: output now equals target, so the speed comes out as 0
        // whatever dt is.
        output = target;
        speed = dt > 0 ? (output - target) / dt : 0;
    }
    return output;
}

// Turns a pull past the end into the smaller distance shown, with the same sign. The result nears
// viewSize but never exceeds it: with a view of 100, a pull of 100 gives (1 - 1 / 1.55) * 100,
// about 35.5. An empty view gives 0, which also avoids the division.
float RubberDelta(float overStretching, float viewSize) {
    if (viewSize <= 0) return 0;
    return (1 - (1 / ((std::fabs(overStretching) * 0.55f / viewSize) + 1))) * viewSize *
           Mathf::Sign(overStretching);
}

float FiniteOrZero(float value) {
    return std::isfinite(value) ? value : 0;
}

bool LeftButton(const PointerEventData& data) {
    return data.button == PointerEventData::InputButton::Left;
}

}  // namespace

// Copies references and settings only. Velocity, drag state, value listeners and the scrollbar
// listener ids are left out, so the copy starts at rest and is not yet subscribed to the bars its
// handles name; RemapReferences does that.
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
    Scrollbar* h = map.Find(barH.get());
    Scrollbar* v = map.Find(barV.get());
    // The handles are cleared before binding because BindScrollbar unsubscribes from whatever bar
    // the slot holds, and this copy has never subscribed to one.
    barH = nullptr;
    barV = nullptr;
    SetHorizontalScrollbar(h);
    SetVerticalScrollbar(v);
}

void ScrollRect::SetContent(RectTransform* value) {
    contentRect = value;
}

void ScrollRect::SetVelocity(const Vector2& value) {
    // A NaN or infinite component becomes 0, since LateUpdate adds the speed to the content's
    // position.
    speed = {FiniteOrZero(value.x), FiniteOrZero(value.y)};
}

void ScrollRect::SetViewport(RectTransform* value) {
    viewportRect = value;
}

// Without a viewport of its own, the scroll rect's own element serves as the view.
RectTransform* ScrollRect::viewRect() const {
    if (auto* v = viewportRect.get()) return v;
    return sceneObject() ? sceneObject()->rectTransform() : nullptr;
}

// ---- bounds ----

ScrollRect::Bounds2 ScrollRect::ContentBoundsInView() const {
    RectTransform* view = viewRect();
    RectTransform* content = contentRect.get();
    Bounds2 b;
    if (!view || !content) return b;
    const auto corners = content->GetWorldCorners();
    const float inf = std::numeric_limits<float>::infinity();
    // Starting from an inverted box lets the first corner set both ends. Taking all corners gives
    // the enclosing upright box even when the content is rotated against the view.
    b.min = {inf, inf};
    b.max = {-inf, -inf};
    for (const Vector3& corner : corners) {
        const Vector3 p = view->InverseTransformPoint(corner);
        b.min = Vector2::Min(b.min, {p.x, p.y});
        b.max = Vector2::Max(b.max, {p.x, p.y});
    }
    // A content smaller than the viewport counts as viewport-sized, kept at its pivot side.
    const Rect viewRectValue = view->rect();
    Vector2 size = b.size();
    Vector2 center = b.center();
    const Vector2 excess = viewRectValue.size() - size;
    const Vector2 pivot = content->pivot();
    if (excess.x > 0) {
        // Shifting the centre while widening keeps the pivot side in place. With a view 100 wide,
        // content 60 wide and pivot 0, the excess is 40 and the centre moves right by 20, so the
        // left edge stays where it was and the added space falls on the right.
        center.x -= excess.x * (pivot.x - 0.5f);
        size.x = viewRectValue.width;
    }
    if (excess.y > 0) {
        center.y -= excess.y * (pivot.y - 0.5f);
        size.y = viewRectValue.height;
    }
    b.min = center - size * 0.5f;
    b.max = center + size * 0.5f;
    return b;
}

void ScrollRect::UpdateBounds() {
    RectTransform* view = viewRect();
    if (view) {
        const Rect r = view->rect();
        viewBounds = {r.min(), r.max()};
    }
    contentBounds = ContentBoundsInView();
}

// Returns the correction that brings the content back over the view once it has moved by `delta`
// from the cached bounds. With a view of 0..100 and content of 0..300, a delta of 20 leaves a gap
// of 20 on the left and gives -20. Content bounds are at least view-sized, so at most one end of
// an axis can gape. Gaps within 0.001 yield exactly zero, which LateUpdate relies on when it
// compares exactly.
Vector2 ScrollRect::CalculateOffset(const Vector2& delta) const {
    Vector2 offset;
    if (movement == MovementType::Unrestricted) return offset;
    Vector2 min = contentBounds.min + delta;
    Vector2 max = contentBounds.max + delta;
    if (moveHorizontal) {
        const float minOffset = viewBounds.min.x - min.x;
        const float maxOffset = viewBounds.max.x - max.x;
        if (minOffset < -0.001f) {
            offset.x = minOffset;
        } else if (maxOffset > 0.001f) {
            offset.x = maxOffset;
        }
    }
    if (moveVertical) {
        const float minOffset = viewBounds.min.y - min.y;
        const float maxOffset = viewBounds.max.y - max.y;
        if (maxOffset > 0.001f) {
            offset.y = maxOffset;
        } else if (minOffset < -0.001f) {
            offset.y = minOffset;
        }
    }
    return offset;
}

void ScrollRect::SetContentAnchoredPosition(Vector2 position) {
    KEEL_ASSERT_MAIN_THREAD();
    RectTransform* content = contentRect.get();
    if (!content) return;
    const Vector2 now = content->anchoredPosition();
    // An axis that may not scroll keeps its present value, whatever the caller worked out for it.
    if (!moveHorizontal) position.x = now.x;
    if (!moveVertical) position.y = now.y;
    if (!Vector2::ExactlyEqual(position, now)) {
        content->SetAnchoredPosition(position);
        // Refreshed at once so that a following CalculateOffset measures from the new place.
        UpdateBounds();
    }
}

// ---- normalized positions ----

float ScrollRect::NormalizedAxis(int axis) const {
    RectTransform* view = viewRect();
    if (!view || !contentRect) return 0;
    const Rect r = view->rect();
    const Bounds2 content = ContentBoundsInView();
    const float viewMin = axis == 0 ? r.xMin() : r.yMin();
    const float viewSize = axis == 0 ? r.width : r.height;
    const float contentMin = axis == 0 ? content.min.x : content.min.y;
    const float contentSize = axis == 0 ? content.size().x : content.size().y;
    // Nothing is hidden here, so the division below would be by zero or negative; the answer is
    // just one end or the other.
    if (contentSize <= viewSize) return viewMin > contentMin ? 1.0f : 0.0f;
    return (viewMin - contentMin) / (contentSize - viewSize);
}

void ScrollRect::SetNormalizedAxis(float value, int axis) {
    KEEL_ASSERT_MAIN_THREAD();
    RectTransform* content = contentRect.get();
    RectTransform* view = viewRect();
    if (!content || !view || !std::isfinite(value)) return;
    UpdateBounds();
    const float hidden = contentBounds.size()[axis] - viewBounds.size()[axis];
    // The inverse of NormalizedAxis: with 200 hidden, a value of 0.25 wants the content's lower
    // edge 50 before the view's. The value is not clamped, so one outside 0..1 places the content
    // past an end.
    const float wantedMin = viewBounds.min[axis] - value * hidden;
    Vector3 local = content->localPosition();
    const float moved = (axis == 0 ? local.x : local.y) + wantedMin - contentBounds.min[axis];
    float& current = axis == 0 ? local.x : local.y;
    if (std::fabs(current - moved) > 0.01f) {
        current = moved;
        content->SetLocalPosition(local);
        // Stops the glide on this axis, which would otherwise carry the content away from the
        // place just set.
        speed[axis] = 0;
        UpdateBounds();
    }
}

Vector2 ScrollRect::normalizedPosition() const {
    return {NormalizedAxis(0), NormalizedAxis(1)};
}
void ScrollRect::SetNormalizedPosition(const Vector2& value) {
    SetNormalizedAxis(value.x, 0);
    SetNormalizedAxis(value.y, 1);
}
float ScrollRect::horizontalNormalizedPosition() const {
    return NormalizedAxis(0);
}
void ScrollRect::SetHorizontalNormalizedPosition(float value) {
    SetNormalizedAxis(value, 0);
}
float ScrollRect::verticalNormalizedPosition() const {
    return NormalizedAxis(1);
}
void ScrollRect::SetVerticalNormalizedPosition(float value) {
    SetNormalizedAxis(value, 1);
}

// ---- scrollbars ----

void ScrollRect::BindScrollbar(Scrollbar* bar, int axis) {
    Handle<Scrollbar>& slot = axis == 0 ? barH : barV;
    uint64_t& listener = axis == 0 ? barHListener : barVListener;
    // The id belongs to the old bar's event, so it must be removed there before the slot and id
    // are overwritten.
    if (Scrollbar* old = slot.get()) old->onValueChanged().RemoveListener(listener);
    slot = bar;
    listener = 0;
    if (!bar) return;
    // The bar may outlive this scroll rect, so its listener holds a handle and does nothing once
    // the target is gone.
    const Handle<ScrollRect> self(this);
    listener = bar->onValueChanged().AddListener([self, axis](float value) {
        if (self) self->SetNormalizedAxis(value, axis);
    });
    if (contentRect && viewRect()) {
        UpdateBounds();
        UpdateScrollbars(CalculateOffset(Vector2::zero));
    }
}

void ScrollRect::SetHorizontalScrollbar(Scrollbar* bar) {
    BindScrollbar(bar, 0);
}
void ScrollRect::SetVerticalScrollbar(Scrollbar* bar) {
    BindScrollbar(bar, 1);
}

// The handle's size is the visible share of the content, and shrinks while the content is pulled
// past an end: a view of 100 over content of 400 gives 0.25, and with an offset of 20 it gives 80
// / 400 = 0.2.
void ScrollRect::UpdateScrollbars(const Vector2& offset) {
    const Vector2 contentSize = contentBounds.size();
    const Vector2 viewSize = viewBounds.size();
    if (Scrollbar* bar = barH.get()) {
        bar->SetSize(contentSize.x > 0
                         ? Mathf::Clamp01((viewSize.x - std::fabs(offset.x)) / contentSize.x)
                         : 1.0f);
        // Set silently, because a notification would come back through the listener from
        // BindScrollbar and move the content again.
        bar->SetValueWithoutNotify(horizontalNormalizedPosition());
    }
    if (Scrollbar* bar = barV.get()) {
        bar->SetSize(contentSize.y > 0
                         ? Mathf::Clamp01((viewSize.y - std::fabs(offset.y)) / contentSize.y)
                         : 1.0f);
        bar->SetValueWithoutNotify(verticalNormalizedPosition());
    }
}

// ---- pointer events ----

bool ScrollRect::HandlesEvent(UIEventType type) const {
    switch (type) {
        case UIEventType::InitializePotentialDrag:
        case UIEventType::BeginDrag:
        case UIEventType::Drag:
        case UIEventType::EndDrag:
        case UIEventType::Scroll:
            return true;
        default:
            return false;
    }
}

void ScrollRect::OnUIEvent(UIEventType type, UIEventData& data) {
    PointerEventData* p = data.pointer();
    if (!p || !isActiveAndEnabled()) return;
    // While one pointer drags the content, the others' drag events are passed over.
    const bool other = isDragging && p->pointerId != dragPointer;
    switch (type) {
        case UIEventType::InitializePotentialDrag:
            // Pressing gliding content halts it right away, before the pointer has moved far
            // enough to begin a drag.
            if (LeftButton(*p) && !other) speed = Vector2::zero;
            break;
        case UIEventType::BeginDrag:
            if (!other) BeginDrag(*p);
            break;
        case UIEventType::Drag:
            if (!other) Drag(*p);
            break;
        case UIEventType::EndDrag:
            // The speed gathered during the drag is kept, so LateUpdate carries on with the glide.
            if (LeftButton(*p) && !other) isDragging = false;
            break;
        case UIEventType::Scroll:
            Scroll(*p);
            break;
        default:
            break;
    }
}

void ScrollRect::BeginDrag(PointerEventData& data) {
    RectTransform* content = contentRect.get();
    if (!LeftButton(data) || !content) return;
    UpdateBounds();
    pointerStartLocal = Vector2::zero;
    UIRectGeometry::ScreenPointToLocalPointInRectangle(viewRect(), data.position,
                                                       data.pressEventCamera(), pointerStartLocal);
    // Drag works from these two starting points instead of adding up steps, so rounding and rubber
    // resistance do not accumulate.
    contentStartPosition = content->anchoredPosition();
    isDragging = true;
    dragPointer = data.pointerId;
}

void ScrollRect::Drag(PointerEventData& data) {
    RectTransform* content = contentRect.get();
    if (!isDragging || !LeftButton(data) || !content) return;
    Vector2 local;
    if (!UIRectGeometry::ScreenPointToLocalPointInRectangle(viewRect(), data.position,
                                                            data.pressEventCamera(), local))
        return;
    UpdateBounds();
    Vector2 position = contentStartPosition + (local - pointerStartLocal);
    // The cached bounds describe the content where it is now, so the wanted position is passed as
    // a movement from there.
    const Vector2 offset = CalculateOffset(position - content->anchoredPosition());
    // This puts the content exactly at the end; elastic movement then lets part of the pull
    // through. Dragged 100 past the left end of a view 100 wide, the offset is -100 and the
    // content ends about 35.5 past the end.
    position += offset;
    if (movement == MovementType::Elastic) {
        // Past an end the content follows the pointer less and less.
        if (offset.x != 0) position.x -= RubberDelta(offset.x, viewBounds.size().x);
        if (offset.y != 0) position.y -= RubberDelta(offset.y, viewBounds.size().y);
    }
    SetContentAnchoredPosition(position);
}

void ScrollRect::Scroll(PointerEventData& data) {
    RectTransform* content = contentRect.get();
    if (!content) return;
    UpdateBounds();
    // The wheel turned away from the user shows what lies above: the content moves down.
    Vector2 delta = data.scrollDelta;
    delta.y *= -1;
    if (moveVertical && !moveHorizontal) {
        // With a single scroll axis the stronger wheel direction drives it, so a sideways wheel
        // also scrolls a vertical list.
        if (std::fabs(delta.x) > std::fabs(delta.y)) delta.y = delta.x;
        delta.x = 0;
    }
    if (moveHorizontal && !moveVertical) {
        if (std::fabs(delta.y) > std::fabs(delta.x)) delta.x = delta.y;
        delta.y = 0;
    }
    // Makes the next LateUpdate use a spring three times slower, so the pull back does not fight
    // the wheel.
    if (data.IsScrolling()) scrolling = true;
    Vector2 position = content->anchoredPosition() + delta * sensitivity;
    if (movement == MovementType::Clamped)
        position += CalculateOffset(position - content->anchoredPosition());
    SetContentAnchoredPosition(position);
}

// ---- after all updates ----

void ScrollRect::UpdatePrevious() {
    RectTransform* content = contentRect.get();
    prevPosition = content ? content->anchoredPosition() : Vector2::zero;
    prevViewBounds = viewBounds;
    prevContentBounds = contentBounds;
    havePrevious = true;
}

void ScrollRect::LateUpdate() {
    RectTransform* content = contentRect.get();
    if (!content || !viewRect()) return;
    UpdateBounds();
    // The first pass after enabling takes the present state as its baseline, so being enabled does
    // not count as a change by itself.
    if (!havePrevious) UpdatePrevious();
    // Unscaled time keeps the scrolling alive while the game's time scale is zero.
    const float dt = Time::unscaledDeltaTime();
    const Vector2 offset = CalculateOffset(Vector2::zero);
    if (!isDragging && dt > 0 &&
        (!Vector2::ExactlyEqual(offset, Vector2::zero) ||
         !Vector2::ExactlyEqual(speed, Vector2::zero))) {
        Vector2 position = content->anchoredPosition();
        for (int axis = 0; axis < 2; ++axis) {
            if (movement == MovementType::Elastic && offset[axis] != 0) {
                float v = speed[axis];
                const float smooth = scrolling ? springTime * 3 : springTime;
                position[axis] =
                    SmoothDamp(position[axis], position[axis] + offset[axis], v, smooth, dt);
                // Speeds under one unit per second are cut to zero, so the motion ends instead of
                // creeping on.
                if (std::fabs(v) < 1) v = 0;
                speed[axis] = v;
            } else if (glide) {
                const float rate = deceleration > 0 ? std::min(deceleration, 1.0f) : 0.0f;
                // The rate is the share of speed left after one second, whatever the frame rate:
                // at 0.25 and dt 0.5 a speed of 200 drops to 100, and the content moves 50.
                // Capping it at 1 keeps the glide from speeding up.
                speed[axis] *= std::pow(rate, dt);
                if (std::fabs(speed[axis]) < 1) speed[axis] = 0;
                position[axis] += speed[axis] * dt;
            } else {
                speed[axis] = 0;
            }
        }
        if (movement == MovementType::Clamped) {
            const Vector2 delta = position - content->anchoredPosition();
            // The bounds still describe the content before this frame's motion, so the correction
            // takes the whole movement as its delta.
            position += CalculateOffset(delta);
        }
        // A motion that ran past what floats hold stops where the content is.
        if (!std::isfinite(position.x) || !std::isfinite(position.y)) {
            position = content->anchoredPosition();
            speed = Vector2::zero;
        }
        SetContentAnchoredPosition(position);
    }
    if (isDragging && glide && dt > 0) {
        const Vector2 frameVelocity = (content->anchoredPosition() - prevPosition) / dt;
        // Blends the velocity over several frames so that one jerky frame does not decide the
        // glide: dt 0.02 moves it a fifth of the way, and 0.1 or more takes the frame's velocity
        // whole. Holding the pointer still lets it fade toward zero.
        const float t = Mathf::Clamp01(dt * 10);
        speed = speed + (frameVelocity - speed) * t;
    }
    if (!(viewBounds == prevViewBounds) || !(contentBounds == prevContentBounds) ||
        !Vector2::ExactlyEqual(content->anchoredPosition(), prevPosition)) {
        UpdateScrollbars(offset);
        const Handle<ScrollRect> self(this);
        // A listener may destroy this scroll rect. Invoke goes through a local copy, and the
        // handle is checked before any member is touched again.
        const auto listeners = valueChanged;
        listeners->Invoke(normalizedPosition());
        if (!self) return;
        // Taken after the listeners ran, so a position they set through this class becomes the new
        // baseline and is not reported again next frame.
        UpdatePrevious();
    }
    scrolling = false;
}

void ScrollRect::OnEnable() {
    // Drops the old baseline, so movement made while disabled is neither reported nor taken for
    // drag velocity.
    havePrevious = false;
}

void ScrollRect::OnDisable() {
    // OnUIEvent ignores an end of drag while disabled, so the flag is cleared here; left set, it
    // would shut out the drags of other pointers later.
    isDragging = false;
    scrolling = false;
    speed = Vector2::zero;
}

}  // namespace keel::engine
