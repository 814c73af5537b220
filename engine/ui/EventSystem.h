// The UI event system: once per frame, after input is latched, it casts the pointer (the first
// touch, else the mouse) against every UI raycaster and turns what the pointer did into UI events:
// enter/exit as it moves over elements, down, up, click (up over the object that took the down),
// initialize-potential-drag, begin drag once it moved `dragThreshold` pixels from the down, drag,
// end drag, drop (on the element under the pointer at release) and scroll, in that order within
// a frame. It also keeps the selected object (select/deselect, update-selected each frame, submit
// on the return key and cancel on escape).
// Of the enabled event systems the one enabled last is current; without one no UI event is sent.
#pragma once

#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/ui/PointerEventData.h"
#include "engine/ui/UIEventType.h"

namespace keel::engine {

class EventSystem : public Component {
public:
    EventSystem();
    ~EventSystem() override;

    // The current event system, or none.
    static EventSystem* current();

    SceneObject* selectedObject() const { return selected.get(); }
    // Sends deselect to the old selection's handlers and select to the new one's (none clears).
    void SetSelectedObject(SceneObject* object);
    // Pixels the pointer moves from the down before a drag begins (10).
    int dragThreshold() const { return threshold; }
    void SetDragThreshold(int pixels) { threshold = pixels < 0 ? 0 : pixels; }

    // Casts `data.position` against every enabled UI raycaster into `results` (cleared first),
    // front-most first: higher canvas sorting order, then later in the drawing order.
    void RaycastAll(const PointerEventData& data, std::vector<UIRaycastHit>& results);
    // The pointer's state as of this frame's processing.
    const PointerEventData& pointerData() const { return *state; }
    // Whether the pointer was over a UI element at this frame's processing.
    bool IsPointerOverUI() const { return state->pointerCurrentRaycast.isValid(); }

    // Routing, for the event system and for handlers that pass events on.
    // The nearest object from `from` up the hierarchy with a handler of `type`, or none.
    static SceneObject* FindHandler(SceneObject* from, UIEventType type);
    // Sends to every active, enabled handler of `type` on `target`; whether there was one.
    static bool Send(SceneObject* target, UIEventType type, UIEventData& data);
    // Sends to the nearest handler object up from `from`; returns that object, or none.
    static SceneObject* SendUp(SceneObject* from, UIEventType type, UIEventData& data);

    // Engine-internal: the frame loop calls this once per frame, right after input is latched.
    static void ProcessFrame();

    void OnEnable() override;
    void OnDisable() override;

private:
    void Process();
    void ProcessPointer();
    void HoverChange(SceneObject* newEnter);
    void Press(SceneObject* over);
    void ProcessDrag();
    void ReleasePointer();

    // Shared so that a handler destroying this system leaves the data it was handed intact.
    std::shared_ptr<PointerEventData> state;
    std::vector<UIRaycastHit> hits;  // reused every frame
    Handle<SceneObject> selected;
    int threshold = 10;
    int trackedPointer = -2;  // the pointer id processed last frame (-2: none)
    bool pressed = false;     // the tracked pointer is down
    bool selecting = false;
    // The mouse points only once it moved or pressed since the last touch: a touch screen's
    // resting mouse position is no pointer.
    bool mouseInUse = false;
    Vector2 lastMouse;
};

}  // namespace keel::engine
