// A scroll rect: drags a content rect inside a viewport rect through the pointer events, glides on
// with inertia after release and springs back past the ends.
//
// The model: bounds are compared in the viewport's space; the normalized position per axis is
// (viewport min - content min) / (content size - viewport size): 0 at the bottom/left, 1 at the
// top/right, outside 0..1 when pulled past an end. A content smaller than the viewport counts as
// viewport-sized, kept at its pivot side. After all updates, when not dragged, an elastic content
// past an end springs back over `elasticity` seconds (a critically damped smooth step), else with
// inertia the velocity is multiplied by decelerationRate^dt (0 below 1 unit/s) and moves the
// content. While dragged, an elastic content past an end is rubber-banded to
// (1 - 1 / (|o| * 0.55 / view + 1)) * view with the offset o's sign, and the velocity moves toward
// the frame's movement / dt by a fraction dt * 10 (at most 1). value-changed carries the
// normalized position in any frame in which the content or the bounds changed. dt is the unscaled
// frame time: a paused game still scrolls.
#pragma once

#include <memory>

#include <cstdint>

#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/Handle.h"
#include "engine/Math.h"
#include "engine/Rect.h"
#include "engine/ui/UIEventHandler.h"

namespace keel::engine {

class RectTransform;
class Scrollbar;

class ScrollRect : public Component, public UIEventHandler {
public:
    enum class MovementType { Unrestricted, Elastic, Clamped };

    ScrollRect() = default;

    RectTransform* content() const { return contentRect.get(); }
    void SetContent(RectTransform* value);
    // The visible area; none means this object's own rect.
    RectTransform* viewport() const { return viewportRect.get(); }
    void SetViewport(RectTransform* value);
    // The viewport, or this object's own rect when none is set.
    RectTransform* viewRect() const;

    bool horizontal() const { return moveHorizontal; }
    void SetHorizontal(bool value) { moveHorizontal = value; }
    bool vertical() const { return moveVertical; }
    void SetVertical(bool value) { moveVertical = value; }
    MovementType movementType() const { return movement; }
    void SetMovementType(MovementType value) { movement = value; }
    // Seconds an elastic content takes to spring back (0.1).
    float elasticity() const { return springTime; }
    void SetElasticity(float value) { springTime = value; }
    bool inertia() const { return glide; }
    void SetInertia(bool value) { glide = value; }
    // Velocity kept per second of gliding (0.135); gliding reads it as 0 to 1 (below 0 or NaN: 0,
    // stop at once; above 1: 1, glide on at the same speed; it never speeds the content up).
    float decelerationRate() const { return deceleration; }
    void SetDecelerationRate(float value) { deceleration = value; }
    // Units moved per unit of scroll wheel (1).
    float scrollSensitivity() const { return sensitivity; }
    void SetScrollSensitivity(float value) { sensitivity = value; }

    // Units per second the content moves by itself (while gliding or springing back). A component
    // that is not finite is taken as 0.
    const Vector2& velocity() const { return speed; }
    void SetVelocity(const Vector2& value);
    void StopMovement() { speed = Vector2::zero; }
    bool dragging() const { return isDragging; }

    // Setting moves the content at once and stops the velocity along that axis; a value that is
    // not finite is ignored.
    Vector2 normalizedPosition() const;
    void SetNormalizedPosition(const Vector2& value);
    float horizontalNormalizedPosition() const;
    void SetHorizontalNormalizedPosition(float value);
    float verticalNormalizedPosition() const;
    void SetVerticalNormalizedPosition(float value);

    // Scrollbars follow the position (value) and the visible fraction (size); moving one
    // scrolls the content.
    Scrollbar* horizontalScrollbar() const { return barH.get(); }
    void SetHorizontalScrollbar(Scrollbar* bar);
    Scrollbar* verticalScrollbar() const { return barV.get(); }
    void SetVerticalScrollbar(Scrollbar* bar);

    // The normalized position, after all updates of a frame in which the content moved.
    Event<Vector2>& onValueChanged() { return *valueChanged; }

    // Takes initialize-potential-drag (stops the velocity), begin drag, drag, end drag and
    // scroll from the left button or a touch; while dragged it follows only the pointer that
    // began the drag.
    bool HandlesEvent(UIEventType type) const override;
    void OnUIEvent(UIEventType type, UIEventData& data) override;

    void LateUpdate() override;
    void OnEnable() override;
    void OnDisable() override;
    // The copy keeps content, viewport and scrollbars (pointed at their copies when they lie in
    // the copied hierarchy) and has no listeners.
    std::unique_ptr<Component> Clone() const override;
    void RemapReferences(const CloneMap& map) override;

protected:
    ScrollRect(const ScrollRect& other);

private:
    struct Bounds2 {
        Vector2 min, max;
        Vector2 size() const { return max - min; }
        Vector2 center() const { return (min + max) * 0.5f; }
        friend bool operator==(const Bounds2& a, const Bounds2& b) {
            return Vector2::ExactlyEqual(a.min, b.min) && Vector2::ExactlyEqual(a.max, b.max);
        }
    };
    void UpdateBounds();
    Bounds2 ContentBoundsInView() const;
    Vector2 CalculateOffset(const Vector2& delta) const;
    void SetContentAnchoredPosition(Vector2 position);
    void SetNormalizedAxis(float value, int axis);
    float NormalizedAxis(int axis) const;
    void UpdateScrollbars(const Vector2& offset);
    void BindScrollbar(Scrollbar* bar, int axis);
    void BeginDrag(PointerEventData& data);
    void Drag(PointerEventData& data);
    void Scroll(PointerEventData& data);
    void UpdatePrevious();

    Handle<RectTransform> contentRect;
    Handle<RectTransform> viewportRect;
    Handle<Scrollbar> barH, barV;
    uint64_t barHListener = 0, barVListener = 0;
    bool moveHorizontal = true;
    bool moveVertical = true;
    MovementType movement = MovementType::Elastic;
    float springTime = 0.1f;
    bool glide = true;
    float deceleration = 0.135f;
    float sensitivity = 1;

    Vector2 speed;
    bool isDragging = false;
    int dragPointer = 0;     // the pointer that drags the content while isDragging
    bool scrolling = false;  // a scroll wheel moved it this frame: springs back slower
    Vector2 pointerStartLocal;
    Vector2 contentStartPosition;
    Bounds2 viewBounds, contentBounds;
    Bounds2 prevViewBounds, prevContentBounds;
    Vector2 prevPosition;
    bool havePrevious = false;
    bool updatingBars = false;  // our own scrollbar update: do not scroll back from it
    // Shared: a listener may destroy this scroll rect while the change is reported.
    std::shared_ptr<Event<Vector2>> valueChanged = std::make_shared<Event<Vector2>>();
};

}  // namespace keel::engine
