/*
 * Turns mouse, touch and key state into UI events and delivers them to the components that take
 * them. ProcessFrame runs the current system: Process serves the selected object first, then
 * ProcessPointer casts into the UI and handles hover, press, drag, release and scroll in that
 * order. These steps share one PointerEventData; FindHandler climbs the parents to the nearest
 * object that takes an event, and Send calls its handlers. A handler may destroy objects or the
 * system itself, so handles are tested again after events are sent.
 */
#include "engine/ui/EventSystem.h"

#include <algorithm>

#include "engine/Input.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/UserCallback.h"
#include "engine/ui/UIEventHandler.h"
#include "engine/ui/UIRaycaster.h"

namespace keel::engine {
namespace {

// Enabled event systems, in the order they were enabled: the last is current.
std::vector<EventSystem*>& Enabled() {
    static std::vector<EventSystem*> systems;
    return systems;
}

constexpr float kDoubleClickSeconds = 0.3f;

bool IsSelfOrAncestor(const SceneObject* candidate, const SceneObject* of) {
    for (const SceneObject* o = of; o; o = o->parentObject()) {
        if (o == candidate) return true;
    }
    return false;
}

UIEventHandler* HandlerOf(Component* c, UIEventType type) {
    // Disabled components do not count as handlers, so the search in FindHandler passes over them
    // to an ancestor.
    if (!c->alive() || !c->isActiveAndEnabled()) return nullptr;
    auto* handler = dynamic_cast<UIEventHandler*>(c);
    return handler && handler->HandlesEvent(type) ? handler : nullptr;
}

bool HasHandler(const SceneObject* object, UIEventType type) {
    for (auto& c : object->allComponents()) {
        if (HandlerOf(c.get(), type)) return true;
    }
    return false;
}

int DepthOf(const SceneObject* o) {
    int depth = 0;
    for (; o->parentObject(); o = o->parentObject())
        ++depth;
    return depth;
}

int SiblingIndex(const SceneObject* o) {
    return o->transform()->GetSiblingIndex();
}

// Whether `a` comes after `b` in a depth-first walk of the scene (later is drawn in front).
bool HierarchyLater(const SceneObject* a, const SceneObject* b) {
    if (a == b) return false;
    if (a->scene() != b->scene()) return a->scene() > b->scene();  // any fixed order
    int da = DepthOf(a), db = DepthOf(b);
    const SceneObject* x = a;
    const SceneObject* y = b;
    // Bring both walkers to the same depth first: with depths 4 and 2, x climbs two parents and y
    // stays.
    while (da > db) {
        x = x->parentObject();
        --da;
    }
    while (db > da) {
        y = y->parentObject();
        --db;
    }
    // The inputs differ, so meeting here means one of them climbed to the other. If that was a, x
    // has left a and the answer is true.
    if (x == y) return a != x;  // one holds the other: the descendant comes later
    // Climb in step until the two are siblings; their order decides for everything beneath them.
    // Two root objects both have a null parent and are compared directly.
    while (x->parentObject() != y->parentObject()) {
        x = x->parentObject();
        y = y->parentObject();
    }
    return SiblingIndex(x) > SiblingIndex(y);
}

// Sorting order decides first. Within one caster the greater depth is in front; between casters
// the one later in the hierarchy is. A hit whose caster is gone sorts behind one whose caster
// exists.
bool FrontFirst(const UIRaycastHit& a, const UIRaycastHit& b) {
    if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
    const UIRaycaster* ra = a.raycaster.get();
    const UIRaycaster* rb = b.raycaster.get();
    if (ra == rb) return a.depth > b.depth;
    if (!ra || !rb) return ra != nullptr;
    return HierarchyLater(ra->sceneObject(), rb->sceneObject());
}

}  // namespace

SceneObject* UIEventData::selectedObject() const {
    return eventSystem ? eventSystem->selectedObject() : nullptr;
}

Camera* PointerEventData::enterEventCamera() const {
    auto* caster = pointerCurrentRaycast.raycaster.get();
    return caster ? caster->eventCamera() : nullptr;
}

Camera* PointerEventData::pressEventCamera() const {
    auto* caster = pointerPressRaycast.raycaster.get();
    return caster ? caster->eventCamera() : nullptr;
}

EventSystem::EventSystem() : state(std::make_shared<PointerEventData>(this)) {
    hits.reserve(64);
}

EventSystem::~EventSystem() {
    std::erase(Enabled(), this);
    // The pointer data is shared and may outlive the system; with the link cleared, its
    // selectedObject() answers null.
    state->eventSystem = nullptr;
}

EventSystem* EventSystem::current() {
    auto& systems = Enabled();
    return systems.empty() ? nullptr : systems.back();
}

void EventSystem::OnEnable() {
    // Erasing first keeps one entry per system and moves a system enabled again to the end, where
    // current() looks.
    std::erase(Enabled(), this);
    Enabled().push_back(this);
}

void EventSystem::OnDisable() {
    std::erase(Enabled(), this);
    // A pointer held while the system goes away is forgotten, not released: no game code runs
    // from a disable hook.
    pressed = false;
    // Matches neither the mouse, which is -1, nor a finger, so the next pointer is treated as new.
    trackedPointer = -2;
    const Vector2 position = state->position;
    state->eventSystem = nullptr;  // a handler may still hold it
    // Fresh data drops hover, press, drag and click history together. The position is carried
    // over.
    state = std::make_shared<PointerEventData>(this);
    state->position = position;
}

void EventSystem::SetSelectedObject(SceneObject* object) {
    if (selecting) return;  // a select or deselect handler cannot move the selection again
    if (selected.get() == object) return;
    const Handle<EventSystem> self(this);
    // The deselect handler may destroy the object about to be selected; the handle then reads null
    // and the selection ends up empty.
    const Handle<SceneObject> next(object);
    selecting = true;
    if (SceneObject* old = selected.get()) {
        UIEventData data(this);
        Send(old, UIEventType::Deselect, data);
        if (!self) return;
    }
    // Changed between the two events: a deselect handler still reads the old object as selected, a
    // select handler the new one.
    selected = next;
    if (SceneObject* now = next.get()) {
        UIEventData data(this);
        Send(now, UIEventType::Select, data);
        if (!self) return;
    }
    selecting = false;
}

// ---- routing ----

SceneObject* EventSystem::FindHandler(SceneObject* from, UIEventType type) {
    for (SceneObject* o = from; o; o = o->parentObject()) {
        if (o->alive() && HasHandler(o, type)) return o;
    }
    return nullptr;
}

bool EventSystem::Send(SceneObject* target, UIEventType type, UIEventData& data) {
    if (!target || !target->alive()) return false;
    const Handle<SceneObject> alive(target);
    bool sent = false;
    // By index over what is there now: a handler may add or destroy components.
    const auto& components = target->allComponents();
    const size_t count = components.size();
    // Both bounds matter: count leaves out components appended by a handler, and the current size
    // stops the loop from running past the end when some are removed.
    for (size_t i = 0; i < count && i < components.size(); ++i) {
        UIEventHandler* handler = HandlerOf(components[i].get(), type);
        if (!handler) continue;
        // Set before the call, so the result says that a handler was found, not how its call
        // ended.
        sent = true;
        if (!CallUserThenAlive(alive, "exception in a UI event handler",
                               [&] { handler->OnUIEvent(type, data); }))
            break;
    }
    return sent;
}

SceneObject* EventSystem::SendUp(SceneObject* from, UIEventType type, UIEventData& data) {
    SceneObject* target = FindHandler(from, type);
    if (target) Send(target, type, data);
    return target;
}

// ---- ray casts ----

void EventSystem::RaycastAll(const PointerEventData& data, std::vector<UIRaycastHit>& results) {
    results.clear();
    // Indices: a caster's cache refresh cannot enable or disable casters, but stay safe.
    const auto& casters = UIRaycaster::active();
    for (size_t i = 0; i < casters.size(); ++i)
        casters[i]->Raycast(data.position, results);
    // Front to back, which lets ProcessPointer take the first hit as the object under the pointer.
    std::sort(results.begin(), results.end(), FrontFirst);
}

// ---- the frame ----

void EventSystem::ProcessFrame() {
    if (EventSystem* system = current()) system->Process();
}

void EventSystem::Process() {
    const Handle<EventSystem> self(this);
    if (SceneObject* object = selected.get()) {
        UIEventData data(this);
        Send(object, UIEventType::UpdateSelected, data);
        if (!self) return;
        // Keys act on the selection: return submits, escape cancels.
        const Handle<SceneObject> target(object);
        // Both keys go to the object that was selected when this call began, even if a handler has
        // moved the selection since.
        if (target && Input::GetKeyDown(KeyCode::Return)) {
            UIEventData submit(this);
            Send(target.get(), UIEventType::Submit, submit);
            if (!self) return;
        }
        if (target && Input::GetKeyDown(KeyCode::Escape)) {
            UIEventData cancel(this);
            Send(target.get(), UIEventType::Cancel, cancel);
            if (!self) return;
        }
    }
    ProcessPointer();
}

void EventSystem::ProcessPointer() {
    const Handle<EventSystem> self(this);
    // A handler may disable the system, and OnDisable replaces the state. This share keeps the
    // reference below valid until the call returns.
    const std::shared_ptr<PointerEventData> keep = state;
    PointerEventData& pointer = *keep;
    int id;
    Vector2 position;
    bool down, up;
    Vector2 scroll;
    const auto& touches = Input::touches();
    const Vector2 mouse(Input::mousePosition().x, Input::mousePosition().y);
    // While there are touches the first one is the pointer and the mouse is ignored.
    if (!touches.empty()) {
        const Touch& touch = touches.front();
        id = touch.fingerId;
        position = touch.position;
        up = touch.phase == TouchPhase::Ended || touch.phase == TouchPhase::Canceled;
        // A touch first seen here is pressed now, even when it began as a second finger.
        down = !up && (touch.phase == TouchPhase::Began || id != trackedPointer);
        mouseInUse = false;
        // Recorded during touches as well, so that a mouse position that changed meanwhile does
        // not count as mouse movement once the finger is gone.
        lastMouse = mouse;
    } else {
        // The mouse becomes the pointer when it moves or its left button is used, and stays so
        // until the next touch.
        if (!Vector2::ExactlyEqual(mouse, lastMouse) || Input::GetMouseButton(0) ||
            Input::GetMouseButtonUp(0))
            mouseInUse = true;
        lastMouse = mouse;
        if (!mouseInUse) {
            // Nothing points at the screen: a touch pointer that vanished is released.
            if (pressed) ReleasePointer();
            if (!self) return;
            HoverChange(nullptr);
            trackedPointer = -2;
            return;
        }
        id = -1;
        position = mouse;
        down = Input::GetMouseButtonDown(0);
        up = Input::GetMouseButtonUp(0);
        scroll = Input::mouseScrollDelta();
    }
    // The old pointer's press is released before the position is overwritten, so its handlers see
    // where it last was. Setting the new position here makes the delta below zero: going from the
    // mouse at (10, 10) to a finger at (500, 300) reports no jump.
    if (id != trackedPointer) {
        if (pressed) ReleasePointer();
        if (!self) return;
        pointer.delta = Vector2::zero;
        pointer.position = position;
        pointer.pointerId = id;
        trackedPointer = id;
    }
    pointer.delta = position - pointer.position;
    pointer.position = position;
    pointer.scrollDelta = scroll;
    pointer.button = PointerEventData::InputButton::Left;

    RaycastAll(pointer, hits);
    if (hits.empty()) {
        pointer.pointerCurrentRaycast.Clear();
    } else {
        pointer.pointerCurrentRaycast = hits.front();
    }
    SceneObject* over = pointer.pointerCurrentRaycast.sceneObject.get();

    HoverChange(over);
    if (!self) return;
    over =
        pointer.pointerCurrentRaycast.sceneObject.get();  // none when an enter handler destroyed it
    // A mouse button pressed and released within one frame sets both down and up. Press then runs,
    // the drag step is skipped and the release follows at once, so the short click is not lost.
    if (down && !pressed) {
        Press(over);
        if (!self) return;
    }
    if (pressed && !up) {
        ProcessDrag();
        if (!self) return;
    }
    if (pressed && up) {
        ReleasePointer();
        if (!self) return;
        if (id >= 0) HoverChange(nullptr);  // a lifted finger points nowhere
        if (!self) return;
    }
    if (pointer.IsScrolling()) {
        // Read again, because a press, drag or release handler may have destroyed the object.
        over = pointer.pointerCurrentRaycast.sceneObject.get();
        if (over) SendUp(over, UIEventType::Scroll, pointer);
    }
}

void EventSystem::HoverChange(SceneObject* newEnter) {
    const Handle<EventSystem> self(this);
    const std::shared_ptr<PointerEventData> keep = state;
    PointerEventData& pointer = *keep;
    // Takes the pointer from the object it was over to newEnter, or to nothing when that is null.
    // Moving from a button's label to the button itself sends neither event if the button handles
    // both: it is the target on each side and the pointer has not left it.
    SceneObject* old = pointer.pointerEnter.get();
    if (old == newEnter) return;
    const Handle<SceneObject> next(newEnter);
    const Handle<SceneObject> before(old);  // an exit handler may destroy it
    // Exit and enter go to the nearest handlers, and not to one the pointer stays over.
    if (old) {
        SceneObject* exitTarget = FindHandler(old, UIEventType::PointerExit);
        if (exitTarget && !(newEnter && IsSelfOrAncestor(exitTarget, newEnter)))
            Send(exitTarget, UIEventType::PointerExit, pointer);
        if (!self) return;
    }
    // Null when the exit handler destroyed the new object; the pointer is then over nothing.
    SceneObject* enter = next.get();
    pointer.pointerEnter = enter;
    if (!enter) return;
    SceneObject* enterTarget = FindHandler(enter, UIEventType::PointerEnter);
    if (enterTarget && !(before && IsSelfOrAncestor(enterTarget, before.get())))
        Send(enterTarget, UIEventType::PointerEnter, pointer);
}

void EventSystem::Press(SceneObject* over) {
    const Handle<EventSystem> self(this);
    const std::shared_ptr<PointerEventData> keep = state;
    PointerEventData& pointer = *keep;
    // Set over empty space too, so the matching release still runs and resets the state.
    pressed = true;
    pointer.eligibleForClick = true;
    pointer.delta = Vector2::zero;
    pointer.dragging = false;
    pointer.useDragThreshold = true;
    pointer.pressPosition = pointer.position;
    pointer.pointerPressRaycast = pointer.pointerCurrentRaycast;
    if (!over) {
        // Pressing empty space clears the selection.
        SetSelectedObject(nullptr);
        pointer.pointerPress = nullptr;
        pointer.rawPointerPress = nullptr;
        pointer.pointerDrag = nullptr;
        return;
    }
    const Handle<SceneObject> overHandle(over);
    // Selection moves before the down event, so a down handler already sees the new one. When no
    // object up the chain takes Select, the old selection is cleared.
    SetSelectedObject(FindHandler(over, UIEventType::Select));
    if (!self || !overHandle) return;

    SceneObject* pressTarget = SendUp(over, UIEventType::PointerDown, pointer);
    if (!self || !overHandle) return;
    // Without a down handler the press goes to the object that takes the click, else the up.
    if (!pressTarget) pressTarget = FindHandler(over, UIEventType::PointerClick);
    if (!pressTarget) pressTarget = FindHandler(over, UIEventType::PointerUp);
    const float now = Time::realtimeSinceStartup();
    // Counts quick presses on one target, each timed from the press before. Presses at 10.0, 10.2
    // and 10.4 seconds count 1, 2 and 3; another at 11.0 starts again at 1.
    if (pressTarget && pressTarget == pointer.lastPress.get() &&
        now - pointer.clickTime < kDoubleClickSeconds) {
        ++pointer.clickCount;
    } else {
        pointer.clickCount = 1;
    }
    pointer.clickTime = now;
    pointer.pointerPress = pressTarget;
    pointer.rawPointerPress = over;
    // Looked up apart from the press target, so a button inside a draggable area can take the
    // press while the area takes the drag.
    pointer.pointerDrag = FindHandler(over, UIEventType::Drag);
    if (SceneObject* drag = pointer.pointerDrag.get())
        Send(drag, UIEventType::InitializePotentialDrag, pointer);
}

void EventSystem::ProcessDrag() {
    const Handle<EventSystem> self(this);
    const std::shared_ptr<PointerEventData> keep = state;
    PointerEventData& pointer = *keep;
    SceneObject* drag = pointer.pointerDrag.get();
    if (!drag) return;
    const Handle<SceneObject> dragHandle(drag);
    if (!pointer.dragging) {
        // Compares squares, which needs no root, and the limit itself counts: with a threshold of
        // 10, a move of (6, 8) gives 100 >= 100 and starts the drag.
        const float t = static_cast<float>(threshold);
        const bool far = !pointer.useDragThreshold ||
                         (pointer.position - pointer.pressPosition).sqrMagnitude() >= t * t;
        if (!far || !pointer.IsPointerMoving()) return;
        Send(drag, UIEventType::BeginDrag, pointer);
        if (!self) return;
        // Set after BeginDrag, whose handler therefore still reads dragging as false.
        pointer.dragging = true;
        // The drag takes the press away from another object: it gets its up, and no click.
        SceneObject* press = pointer.pointerPress.get();
        // An object that is both pressed and dragged keeps its press, so it can still get a click
        // on release.
        if (press && press != dragHandle.get()) {
            Send(press, UIEventType::PointerUp, pointer);
            if (!self) return;
            pointer.eligibleForClick = false;
            pointer.pointerPress = nullptr;
            pointer.rawPointerPress = nullptr;
        }
        if (!dragHandle) return;
    }
    // Also reached in the frame the drag begins, so BeginDrag is followed by a first Drag at once.
    if (pointer.IsPointerMoving()) Send(dragHandle.get(), UIEventType::Drag, pointer);
}

void EventSystem::ReleasePointer() {
    const std::shared_ptr<PointerEventData> keep = state;
    PointerEventData& pointer = *keep;
    pressed = false;
    SceneObject* over = pointer.pointerCurrentRaycast.sceneObject.get();
    const Handle<SceneObject> overHandle(over);
    // Copies of the handles: they turn null if a handler destroys the object, and each later step
    // tests them.
    const Handle<SceneObject> press = pointer.pointerPress;
    if (press) Send(press.get(), UIEventType::PointerUp, pointer);
    // A click needs the release to lead to the pressed object. Pressing a button's label and
    // releasing on its background clicks, as both find the button; releasing elsewhere gives only
    // the up event.
    if (press && pointer.eligibleForClick && overHandle &&
        FindHandler(overHandle.get(), UIEventType::PointerClick) == press.get())
        Send(press.get(), UIEventType::PointerClick, pointer);

    const Handle<SceneObject> drag = pointer.pointerDrag;
    // Fixed before the drag events go out, so the drop is still sent when one of them destroys the
    // dragged object.
    const bool wasDragging = pointer.dragging && drag;
    if (wasDragging) {
        if (pointer.IsPointerMoving()) Send(drag.get(), UIEventType::Drag, pointer);
        if (drag) Send(drag.get(), UIEventType::EndDrag, pointer);
    }
    if (wasDragging && overHandle) SendUp(overHandle.get(), UIEventType::Drop, pointer);

    // Cleared last, so the handlers above can still read what was pressed and dragged.
    pointer.eligibleForClick = false;
    // Kept for the click count in Press. If a drag took the press away this is null, and the next
    // press counts as 1.
    pointer.lastPress = press;
    pointer.pointerPress = nullptr;
    pointer.rawPointerPress = nullptr;
    pointer.pointerDrag = nullptr;
    pointer.dragging = false;
}

}  // namespace keel::engine
