// The UI event system: once per frame, after input is latched, it routes every pointer (each
// active touch, else the mouse buttons) on its own: it casts the pointer against every UI
// raycaster and turns what the pointer did into UI events: enter/exit as it moves over elements,
// down, up, click (up over the object that took the down), initialize-potential-drag, begin drag
// once it moved `dragThreshold` pixels from the down, drag, end drag, drop (on the element under
// the pointer at release) and scroll, in that order within a frame, one pointer after the other
// in finger order. An object pressed or dragged by one pointer takes no press, drag or drop of
// another until that pointer ends. It also keeps the selected object (select/deselect,
// update-selected each frame, submit on the return key and cancel on escape).
// Of the enabled event systems the one enabled last is current; without one no UI event is sent.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/ui/PointerEventData.h"
#include "engine/ui/UIEventType.h"

namespace keel::engine {

class UIRaycaster;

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
    // The first pointer's state as of this frame's processing (the first touch, else the left
    // mouse button); the last first pointer's when none is active.
    const PointerEventData& pointerData() const { return primary->data; }
    // The state of the active pointer `pointerId` (a finger id; -1, -2, -3 for the left, right
    // and middle mouse buttons), or none.
    const PointerEventData* pointerData(int pointerId) const;
    // Active pointers, in finger order (a touch stays until the frame that reports its end).
    int pointerCount() const { return static_cast<int>(pointers.size()); }
    const PointerEventData& pointerAt(int index) const { return pointers.at(index)->data; }
    // Whether the first pointer / the active pointer `pointerId` was over a UI element at this
    // frame's processing.
    bool IsPointerOverUI() const { return primary->data.pointerCurrentRaycast.isValid(); }
    bool IsPointerOverUI(int pointerId) const;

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
    // One pointer's state. Shared so that a handler destroying this system (or disabling it)
    // leaves the data it was handed intact.
    struct Pointer {
        explicit Pointer(EventSystem* system) : data(system) {}
        PointerEventData data;
        bool pressed = false;
    };
    // What one pointer did since the last frame.
    struct Source {
        int id = -1;
        Vector2 position;
        Vector2 start;  // where a tap that began and ended between two frames went down
        Vector2 scroll;
        PointerEventData::InputButton button = PointerEventData::InputButton::Left;
        bool down = false, up = false, canceled = false;
        bool tapped = false;  // down and up between two frames
        bool hovers = true;   // sends enter/exit (one mouse hovers, whichever button is held)
    };

    void Process();
    void CollectSources();
    void ProcessPointers();
    void Route(size_t index);
    // `cast`: this pointer's hits from the frame's common cast when they still hold, else none.
    void Step(Pointer& p, const Source& source, Vector2 position, bool down, bool up,
              const std::vector<UIRaycastHit>* cast);
    // With `frontOnly` each caster gives only its front-most hit of each point.
    void CastAll(const Vector2* points, size_t count, std::vector<UIRaycastHit>* results,
                 bool frontOnly);
    bool FrameCastHolds() const;
    void HoverChange(Pointer& p, SceneObject* newEnter);
    void Press(Pointer& p, SceneObject* over);
    void ProcessDrag(Pointer& p);
    void Release(Pointer& p, bool canceled);
    void SendRelease(Pointer& p, bool canceled);
    // Whether `object` is pressed or dragged by an active pointer other than `by`.
    bool HeldByOther(const SceneObject* object, const Pointer& by) const;
    std::shared_ptr<Pointer> Acquire(const Source& source);
    void Retire(const Pointer& p);
    void ForgetPointers();

    std::vector<std::shared_ptr<Pointer>> pointers;  // active, in finger order
    // Ended pointers kept for reuse (no allocation per touch) and for their click memory.
    std::vector<std::shared_ptr<Pointer>> spare;
    std::shared_ptr<Pointer> primary;
    std::vector<Source> sources;     // this frame's, reused
    std::vector<UIRaycastHit> hits;  // reused every frame
    // The frame's common cast of several pointers: their points, their hits by source, the
    // handler calls made before it and the casters it went through.
    std::vector<Vector2> sourcePoints;
    std::vector<std::vector<UIRaycastHit>> sourceHits;
    uint64_t castAt = 0;
    uint64_t castLayout = 0;  // the UI layout version then
    Vector2Int castScreen;
    std::vector<UIRaycaster*> castCasters;
    Handle<SceneObject> selected;
    int threshold = 10;
    uint64_t generation = 0;  // changes when the pointers are forgotten: routing stops
    bool selecting = false;
    // The mouse points only once it moved or pressed since the last touch: a touch screen's
    // resting mouse position is no pointer.
    bool mouseInUse = false;
    Vector2 lastMouse;
};

}  // namespace keel::engine
