// What a UI event carries: the event system that sent it and, for pointer events, where the
// pointer is, how it moved and which objects it pressed and drags. One record per pointer lives
// in the event system and is handed to every handler in turn.
#pragma once

#include "engine/Handle.h"
#include "engine/Math.h"

namespace keel::engine {

class Camera;
class EventSystem;
class PointerEventData;
class SceneObject;
class UIRaycaster;

// One hit of a UI ray cast: the element hit and where it sits in the drawing order.
struct UIRaycastHit {
    Handle<SceneObject> sceneObject;
    Handle<UIRaycaster> raycaster;  // the caster of the element's canvas
    int sortingOrder = 0;           // the canvas's drawing order (higher is in front)
    int depth = 0;                  // place in its canvas's drawing order (higher is in front)
    float distance = 0;             // from the event camera along its view; 0 on overlay canvases
    Vector2 screenPosition;
    Vector3 worldPosition;  // the point hit on the element's plane

    bool isValid() const { return static_cast<bool>(sceneObject); }
    void Clear() { *this = UIRaycastHit(); }
};

// What every UI event carries.
class UIEventData {
public:
    explicit UIEventData(EventSystem* system = nullptr) : eventSystem(system) {}
    virtual ~UIEventData() = default;
    UIEventData(const UIEventData&) = default;
    UIEventData& operator=(const UIEventData&) = default;

    // The pointer data when this is a pointer event, else none.
    virtual PointerEventData* pointer() { return nullptr; }
    // The event system's selected object (none without an event system or a selection).
    SceneObject* selectedObject() const;

    EventSystem* eventSystem = nullptr;
    // A handler may mark the event as used; later handlers of the same event can look.
    bool used = false;
    void Use() { used = true; }
};

class PointerEventData final : public UIEventData {
public:
    enum class InputButton { Left = 0, Right = 1, Middle = 2 };

    using UIEventData::UIEventData;
    PointerEventData* pointer() override { return this; }

    // The event camera of the element under the pointer / of the element pressed (none for
    // overlay canvases): what screen-to-local conversions of these positions go through.
    Camera* enterEventCamera() const;
    Camera* pressEventCamera() const;
    bool IsPointerMoving() const { return delta.sqrMagnitude() > 0; }
    bool IsScrolling() const { return scrollDelta.sqrMagnitude() > 0; }

    int pointerId = -1;     // the finger of a touch; -1 for the mouse
    Vector2 position;       // screen pixels from the lower-left corner
    Vector2 delta;          // movement since the last frame
    Vector2 pressPosition;  // where the pointer went down
    Vector2 scrollDelta;    // this frame's scroll wheel movement
    InputButton button = InputButton::Left;
    int clickCount = 0;             // clicks in a row on the same object (double click: 2)
    float clickTime = 0;            // real time of the last click
    bool eligibleForClick = false;  // pressed, and no drag has taken the press away
    bool dragging = false;
    bool useDragThreshold = true;  // an initialize-potential-drag handler may turn it off

    Handle<SceneObject> pointerEnter;     // the front-most element under the pointer
    Handle<SceneObject> pointerPress;     // the object that took the down (the click goes there)
    Handle<SceneObject> rawPointerPress;  // the front-most element at the down
    Handle<SceneObject> pointerDrag;      // the object that takes the drag events
    Handle<SceneObject> lastPress;        // the press object of the previous press
    UIRaycastHit pointerCurrentRaycast;   // this frame's front-most hit
    UIRaycastHit pointerPressRaycast;     // the front-most hit at the down
};

}  // namespace keel::engine
