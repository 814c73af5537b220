// Pointer operations of the utility class: binding and cancelling UI event callbacks on scene
// objects (through their pointer-event trigger), whether a screen point is over UI, where the
// pointer is in a UI rect, the selected object; and the list pool the pointer test uses.
#pragma once

#include <functional>

#include "engine/Math.h"
#include "engine/ui/UIEventType.h"
#include "util/extend/ListPool.h"

namespace keel::engine {
class SceneObject;
class Transform;
class UIEventData;
}  // namespace keel::engine

namespace keel::extend {

struct PointerEvents {
    template <class T>
    using ListPool = ListPoolOf<T>;
    using EventCallback = std::function<void(engine::UIEventData&)>;

    // Binds `callBack` to events of `tp` on the object, replacing the first entry of that type
    // (adding a trigger when the object has none). A null callback is bound too and skipped when
    // the event comes. Throws engine::NullReferenceError for a null or destroyed object.
    static void OnEvent(engine::Transform* obj, engine::UIEventType tp, EventCallback callBack);
    static void OnEvent(engine::SceneObject* obj, engine::UIEventType tp, EventCallback callBack);
    // Removes the first entry of `tp`; an object without trigger is left alone. Returns `obj`.
    static engine::Transform* EventCancel(engine::Transform* obj, engine::UIEventType tp);
    // With `destroy` the trigger is destroyed at once, else emptied. Returns `obj`.
    static engine::Transform* EventCancel(engine::Transform* obj, bool destroy);

    // Whether the current event system's casters hit a UI element at the screen point (false
    // without an event system): the question for any one pointer's position; the event system's
    // IsPointerOverUI(pointerId) answers it for an active pointer as of this frame.
    static bool IsPointOverUI(const engine::Vector3& p);
    static bool IsPointOverUI(const engine::Vector2& p);
    // The first touch's screen position (else the mouse's) in `parent`'s local space: through
    // the main camera when `worldCamera` (the point on `parent`'s plane under the pixel;
    // engine::NullReferenceError without a main camera), else the screen point taken as a world
    // point.
    static engine::Vector2 CurClickPosition(engine::Transform* parent, bool worldCamera);
    // The same for a given screen point: what a widget driven by one pointer uses with that
    // pointer's position (the first touch is another finger's once two act).
    static engine::Vector2 ClickPositionOf(engine::Transform* parent, bool worldCamera,
                                           const engine::Vector2& screenPoint);
    // The event system's selected object, or none.
    static engine::SceneObject* GetClickObj();
};

}  // namespace keel::extend
