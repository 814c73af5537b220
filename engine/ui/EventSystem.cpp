#include "engine/ui/EventSystem.h"

#include <algorithm>

#include "engine/Assert.h"
#include "engine/Input.h"
#include "engine/Scene.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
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
// Handler calls so far: hits cast before the last one still hold while it has not changed.
uint64_t handlerCalls = 0;

// Pointers kept ready (more fingers grow the lists once).
constexpr size_t kReservedPointers = 16;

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

// Hits of different casters of one sorting order go by the casters' place in the hierarchy,
// ranked beforehand (RankCasters): comparing places in the sort itself costs a walk of the
// siblings at every step.
bool FrontFirst(const UIRaycastHit& a, const UIRaycastHit& b) {
    if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
    const UIRaycaster* ra = a.raycaster.get();
    const UIRaycaster* rb = b.raycaster.get();
    if (ra == rb) return a.depth > b.depth;
    if (!ra || !rb) return ra != nullptr;
    return ra->hierarchyRank() < rb->hierarchyRank();
}

// The enabled casters ranked by their place in the hierarchy, later (drawn in front) first; done
// again only when the UI layout (which counts every change of the hierarchy) or the set of
// casters changed.
void RankCasters() {
    static uint64_t rankedAt = 0;
    static std::vector<UIRaycaster*> ranked, order;
    const auto& casters = UIRaycaster::active();
    if (rankedAt == UILayoutVersion() && ranked == casters) return;
    rankedAt = UILayoutVersion();
    ranked.assign(casters.begin(), casters.end());
    order = ranked;
    std::sort(order.begin(), order.end(), [](const UIRaycaster* a, const UIRaycaster* b) {
        return HierarchyLater(a->sceneObject(), b->sceneObject());
    });
    for (size_t i = 0; i < order.size(); ++i)
        order[i]->SetHierarchyRank(static_cast<int>(i));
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

EventSystem::EventSystem() : primary(std::make_shared<Pointer>(this)) {
    hits.reserve(64);
    pointers.reserve(kReservedPointers);
    spare.reserve(kReservedPointers);
    sources.reserve(kReservedPointers);
    sourcePoints.reserve(kReservedPointers);
    castCasters.reserve(64);
}

EventSystem::~EventSystem() {
    std::erase(Enabled(), this);
    ForgetPointers();
    primary->data.eventSystem = nullptr;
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
    // Pointers held while the system goes away are forgotten, not released: no game code runs
    // from a disable hook.
    ForgetPointers();
}

void EventSystem::ForgetPointers() {
    ++generation;
    for (auto* list : {&pointers, &spare}) {
        for (auto& p : *list)
            p->data.eventSystem = nullptr;  // a handler may still hold it
        list->clear();
    }
    if (primary->data.eventSystem) {
        primary->data.eventSystem = nullptr;
        primary = std::make_shared<Pointer>(this);
    }
}

const PointerEventData* EventSystem::pointerData(int pointerId) const {
    for (const auto& p : pointers) {
        if (p->data.pointerId == pointerId) return &p->data;
    }
    return nullptr;
}

bool EventSystem::IsPointerOverUI(int pointerId) const {
    const PointerEventData* data = pointerData(pointerId);
    return data && data->pointerCurrentRaycast.isValid();
}

void EventSystem::SetSelectedObject(SceneObject* object) {
    KEEL_ASSERT_MAIN_THREAD();
    if (selecting) return;  // a select or deselect handler cannot move the selection again
    if (selected.get() == object) return;
    const Handle<EventSystem> self(this);
    const Handle<SceneObject> next(object);
    selecting = true;
    if (SceneObject* old = selected.get()) {
        UIEventData data(this);
        Send(old, UIEventType::Deselect, data);
        if (!self) return;
    }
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
    for (size_t i = 0; i < count && i < components.size(); ++i) {
        UIEventHandler* handler = HandlerOf(components[i].get(), type);
        if (!handler) continue;
        sent = true;
        ++handlerCalls;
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
    CastAll(&data.position, 1, &results, false);
}

void EventSystem::CastAll(const Vector2* points, size_t count, std::vector<UIRaycastHit>* results,
                          bool frontOnly) {
    for (size_t p = 0; p < count; ++p)
        results[p].clear();
    // Indices: a caster's cache refresh cannot enable or disable casters, but stay safe.
    const auto& casters = UIRaycaster::active();
    for (size_t i = 0; i < casters.size(); ++i)
        casters[i]->Raycast(points, count, results, frontOnly);
    RankCasters();  // after the casts: a cast may refresh a canvas, which counts as a change
    for (size_t p = 0; p < count; ++p)
        std::sort(results[p].begin(), results[p].end(), FrontFirst);
}

// The hits cast with the other pointers at the start of the frame hold while no handler ran
// since, or while what ran changed nothing a cast reads: the same casters, each up to date.
bool EventSystem::FrameCastHolds() const {
    if (castAt == handlerCalls) return true;
    if (castLayout != UILayoutVersion() ||
        castScreen != Vector2Int(Screen::width(), Screen::height()))
        return false;
    const auto& casters = UIRaycaster::active();
    // With the layout and the screen as they were, only a caster seeing through a camera can
    // have changed (the camera moved).
    return casters == castCasters &&
           std::all_of(casters.begin(), casters.end(), [](const UIRaycaster* c) {
               return !c->followsCamera() || c->castsCurrent();
           });
}

// ---- the frame ----

void EventSystem::ProcessFrame() {
    // A handler that runs the frame's routing again would route its pointers twice, over lists
    // the outer pass is walking: it does nothing.
    static bool routing = false;
    if (routing) return;
    EventSystem* system = current();
    if (!system) return;
    routing = true;
    struct Done {
        ~Done() { routing = false; }
    } done;
    system->Process();
}

void EventSystem::Process() {
    const Handle<EventSystem> self(this);
    if (SceneObject* object = selected.get()) {
        // Taken before any handler runs: an update-selected handler may destroy the selection.
        const Handle<SceneObject> target(object);
        UIEventData data(this);
        Send(object, UIEventType::UpdateSelected, data);
        if (!self) return;
        // Keys act on the selection: return submits, escape cancels.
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
    ProcessPointers();
}

// Every touch is a pointer; the mouse buttons are pointers only while no touch is active, and
// only once the mouse moved or pressed since the last touch: a touch screen's resting mouse
// position is no pointer.
void EventSystem::CollectSources() {
    sources.clear();
    const auto& touches = Input::touches();
    const Vector2 mouse(Input::mousePosition().x, Input::mousePosition().y);
    if (!touches.empty()) {
        mouseInUse = false;
        lastMouse = mouse;
        for (const Touch& touch : touches) {
            Source source;
            source.id = touch.fingerId;
            source.position = touch.position;
            source.start = touch.startPosition;
            source.canceled = touch.phase == TouchPhase::Canceled;
            source.up = source.canceled || touch.phase == TouchPhase::Ended;
            const bool known = pointerData(touch.fingerId) != nullptr;
            // A touch first seen here is pressed now, whatever its phase says.
            source.down = !source.up && (touch.phase == TouchPhase::Began || !known);
            source.tapped = touch.phase == TouchPhase::Ended && !known;
            sources.push_back(source);
        }
        return;
    }
    bool pressing = false;
    for (int button = 0; button < 3; ++button)
        pressing = pressing || Input::GetMouseButton(button) || Input::GetMouseButtonUp(button);
    if (!Vector2::ExactlyEqual(mouse, lastMouse) || pressing) mouseInUse = true;
    lastMouse = mouse;
    if (!mouseInUse) return;
    for (int button = 0; button < 3; ++button) {
        const bool held = Input::GetMouseButton(button);
        const bool released = Input::GetMouseButtonUp(button);
        // The left button's pointer hovers; the others exist while they are held.
        if (button > 0 && !held && !released) continue;
        Source source;
        source.id = -1 - button;
        source.position = mouse;
        source.button = static_cast<PointerEventData::InputButton>(button);
        source.down = Input::GetMouseButtonDown(button);
        source.up = released;
        source.hovers = button == 0;
        if (button == 0) source.scroll = Input::mouseScrollDelta();
        sources.push_back(source);
    }
}

void EventSystem::ProcessPointers() {
    const Handle<EventSystem> self(this);
    const uint64_t routing = generation;
    auto stopped = [&] { return !self || generation != routing; };
    CollectSources();
    // A pointer that is no longer there (the mouse once a touch began, a touch the input lost)
    // is cancelled: its up and end drag, no click or drop.
    for (size_t i = 0; i < pointers.size();) {
        const int id = pointers[i]->data.pointerId;
        if (std::any_of(sources.begin(), sources.end(),
                        [id](const Source& s) { return s.id == id; })) {
            ++i;
            continue;
        }
        const std::shared_ptr<Pointer> p = pointers[i];  // kept while its handlers run
        if (p->pressed) Release(*p, true);
        if (stopped()) return;
        HoverChange(*p, nullptr);
        if (stopped()) return;
        Retire(*p);
    }
    // Several pointers are cast together, each caster checked once for all of them; a pointer
    // whose hits a handler may have changed since is cast again on its turn.
    if (sources.size() > 1) {
        if (sourceHits.size() < sources.size()) sourceHits.resize(sources.size());
        sourcePoints.clear();
        for (const Source& source : sources)
            sourcePoints.push_back(source.position);
        CastAll(sourcePoints.data(), sourcePoints.size(), sourceHits.data(), true);
        castAt = handlerCalls;
        castLayout = UILayoutVersion();
        castScreen = Vector2Int(Screen::width(), Screen::height());
        castCasters.assign(UIRaycaster::active().begin(), UIRaycaster::active().end());
    }
    // By index: the list is this system's and stays put while handlers run.
    for (size_t i = 0; i < sources.size(); ++i) {
        Route(i);
        if (stopped()) return;
    }
}

void EventSystem::Route(size_t index) {
    const Handle<EventSystem> self(this);
    const uint64_t routing = generation;
    const Source source = sources[index];
    const std::shared_ptr<Pointer> keep = Acquire(source);
    if (index == 0 && primary != keep) primary = keep;
    if (source.tapped) {
        // Down and up between two frames: it goes down where it began, then moves and lifts.
        Step(*keep, source, source.start, true, false, nullptr);
        if (!self || generation != routing) return;
        Step(*keep, source, source.position, false, true, nullptr);
    } else {
        const bool cast = sources.size() > 1 && FrameCastHolds();
        Step(*keep, source, source.position, source.down, source.up,
             cast ? &sourceHits[index] : nullptr);
    }
    if (!self || generation != routing) return;
    if (source.up && source.id != -1) Retire(*keep);  // a lifted finger or mouse button ends
}

// One pointer's frame: it moves, casts, enters and exits, goes down, drags, goes up, scrolls.
void EventSystem::Step(Pointer& p, const Source& source, Vector2 position, bool down, bool up,
                       const std::vector<UIRaycastHit>* cast) {
    const Handle<EventSystem> self(this);
    const uint64_t routing = generation;
    auto stopped = [&] { return !self || generation != routing; };
    PointerEventData& pointer = p.data;
    pointer.delta = position - pointer.position;
    pointer.position = position;
    pointer.scrollDelta = source.scroll;
    pointer.button = source.button;

    if (!cast) {
        // Routing needs the front-most hit only: each caster gives its own, the best is taken.
        CastAll(&pointer.position, 1, &hits, true);
        cast = &hits;
    }
    if (cast->empty()) {
        pointer.pointerCurrentRaycast.Clear();
    } else {
        pointer.pointerCurrentRaycast = cast->front();
    }
    if (source.hovers) {
        HoverChange(p, pointer.pointerCurrentRaycast.sceneObject.get());
        if (stopped()) return;
    }
    // None when an enter handler destroyed it.
    SceneObject* over = pointer.pointerCurrentRaycast.sceneObject.get();
    if (down && !p.pressed) {
        Press(p, over);
        if (stopped()) return;
    }
    if (p.pressed && !up) {
        ProcessDrag(p);
        if (stopped()) return;
    }
    if (p.pressed && up) {
        Release(p, source.canceled);
        if (stopped()) return;
    }
    if (up && source.id >= 0) {
        HoverChange(p, nullptr);  // a lifted finger points nowhere
        if (stopped()) return;
    }
    if (pointer.IsScrolling()) {
        over = pointer.pointerCurrentRaycast.sceneObject.get();
        if (over) SendUp(over, UIEventType::Scroll, pointer);
    }
}

std::shared_ptr<EventSystem::Pointer> EventSystem::Acquire(const Source& source) {
    for (const auto& p : pointers) {
        if (p->data.pointerId == source.id) return p;
    }
    // A spare of the same id keeps its click memory (a double tap); any other is made new.
    auto reuse = std::find_if(spare.begin(), spare.end(),
                              [&](const auto& p) { return p->data.pointerId == source.id; });
    std::shared_ptr<Pointer> p;
    if (reuse != spare.end()) {
        p = std::move(*reuse);
        spare.erase(reuse);
    } else if (!spare.empty()) {
        p = std::move(spare.front());
        spare.erase(spare.begin());
        p->data = PointerEventData(this);
    } else {
        p = std::make_shared<Pointer>(this);
    }
    p->pressed = false;
    p->data.pointerId = source.id;
    p->data.position = source.tapped ? source.start : source.position;
    p->data.delta = Vector2::zero;
    pointers.push_back(p);
    return p;
}

void EventSystem::Retire(const Pointer& p) {
    auto it = std::find_if(pointers.begin(), pointers.end(),
                           [&](const auto& q) { return q.get() == &p; });
    if (it == pointers.end()) return;
    std::shared_ptr<Pointer> retired = std::move(*it);
    pointers.erase(it);
    if (spare.size() >= kReservedPointers) spare.erase(spare.begin());
    spare.push_back(std::move(retired));
}

bool EventSystem::HeldByOther(const SceneObject* object, const Pointer& by) const {
    if (!object) return false;
    for (const auto& p : pointers) {
        if (p.get() == &by || !p->pressed) continue;
        if (p->data.pointerPress.get() == object || p->data.pointerDrag.get() == object)
            return true;
    }
    return false;
}

void EventSystem::HoverChange(Pointer& p, SceneObject* newEnter) {
    const Handle<EventSystem> self(this);
    const uint64_t routing = generation;
    PointerEventData& pointer = p.data;
    SceneObject* old = pointer.pointerEnter.get();
    if (old == newEnter) return;
    const Handle<SceneObject> next(newEnter);
    const Handle<SceneObject> before(old);  // an exit handler may destroy it
    // Exit and enter go to the nearest handlers, and not to one the pointer stays over.
    if (old) {
        SceneObject* exitTarget = FindHandler(old, UIEventType::PointerExit);
        if (exitTarget && !(newEnter && IsSelfOrAncestor(exitTarget, newEnter)))
            Send(exitTarget, UIEventType::PointerExit, pointer);
        if (!self || generation != routing) return;
    }
    SceneObject* enter = next.get();
    pointer.pointerEnter = enter;
    if (!enter) return;
    SceneObject* enterTarget = FindHandler(enter, UIEventType::PointerEnter);
    if (enterTarget && !(before && IsSelfOrAncestor(enterTarget, before.get())))
        Send(enterTarget, UIEventType::PointerEnter, pointer);
}

void EventSystem::Press(Pointer& p, SceneObject* over) {
    const Handle<EventSystem> self(this);
    const uint64_t routing = generation;
    auto stopped = [&] { return !self || generation != routing; };
    PointerEventData& pointer = p.data;
    p.pressed = true;
    pointer.eligibleForClick = true;
    pointer.delta = Vector2::zero;
    pointer.dragging = false;
    pointer.useDragThreshold = true;
    pointer.pressPosition = pointer.position;
    pointer.pointerPressRaycast = pointer.pointerCurrentRaycast;
    pointer.pointerPress = nullptr;
    pointer.rawPointerPress = nullptr;
    pointer.pointerDrag = nullptr;
    if (!over) {
        SetSelectedObject(nullptr);
        return;
    }
    const Handle<SceneObject> overHandle(over);
    // A control another pointer holds ignores this one: no down, no selection, no click.
    SceneObject* downTarget = FindHandler(over, UIEventType::PointerDown);
    const bool held = HeldByOther(downTarget, p);
    if (!held) {
        SetSelectedObject(FindHandler(over, UIEventType::Select));
        if (stopped() || !overHandle) return;
        // Held: its handler may move the element away and destroy the object it took.
        const Handle<SceneObject> down(FindHandler(over, UIEventType::PointerDown));
        if (down) Send(down.get(), UIEventType::PointerDown, pointer);
        if (stopped() || !overHandle) return;
        downTarget = down.get();
    }
    SceneObject* pressTarget = held ? nullptr : downTarget;
    // Without a down handler the press goes to the object that takes the click, else the up.
    if (!held && !pressTarget) {
        pressTarget = FindHandler(over, UIEventType::PointerClick);
        if (!pressTarget) pressTarget = FindHandler(over, UIEventType::PointerUp);
        if (HeldByOther(pressTarget, p)) pressTarget = nullptr;
    }
    const float now = Time::realtimeSinceStartup();
    if (pressTarget && pressTarget == pointer.lastPress.get() &&
        now - pointer.clickTime < kDoubleClickSeconds) {
        ++pointer.clickCount;
    } else {
        pointer.clickCount = 1;
    }
    pointer.clickTime = now;
    pointer.pointerPress = pressTarget;
    pointer.rawPointerPress = over;
    SceneObject* drag = FindHandler(over, UIEventType::Drag);
    pointer.pointerDrag = HeldByOther(drag, p) ? nullptr : drag;
    if (SceneObject* target = pointer.pointerDrag.get())
        Send(target, UIEventType::InitializePotentialDrag, pointer);
}

void EventSystem::ProcessDrag(Pointer& p) {
    const Handle<EventSystem> self(this);
    const uint64_t routing = generation;
    auto stopped = [&] { return !self || generation != routing; };
    PointerEventData& pointer = p.data;
    SceneObject* drag = pointer.pointerDrag.get();
    if (!drag) return;
    const Handle<SceneObject> dragHandle(drag);
    if (!pointer.dragging) {
        const float t = static_cast<float>(threshold);
        const bool far = !pointer.useDragThreshold ||
                         (pointer.position - pointer.pressPosition).sqrMagnitude() >= t * t;
        if (!far || !pointer.IsPointerMoving()) return;
        Send(drag, UIEventType::BeginDrag, pointer);
        if (stopped()) return;
        pointer.dragging = true;
        // The drag takes the press away from another object: it gets its up, and no click.
        SceneObject* press = pointer.pointerPress.get();
        if (press && press != dragHandle.get()) {
            Send(press, UIEventType::PointerUp, pointer);
            if (stopped()) return;
            pointer.eligibleForClick = false;
            pointer.pointerPress = nullptr;
            pointer.rawPointerPress = nullptr;
        }
        if (!dragHandle) return;
    }
    if (pointer.IsPointerMoving()) Send(dragHandle.get(), UIEventType::Drag, pointer);
}

// A cancelled pointer gets its up and end drag, without click, last drag or drop.
void EventSystem::Release(Pointer& p, bool canceled) {
    PointerEventData& pointer = p.data;
    p.pressed = false;
    const Handle<SceneObject> press = pointer.pointerPress;
    SendRelease(p, canceled);
    // Whatever the handlers did, this press is over.
    pointer.eligibleForClick = false;
    pointer.lastPress = press;
    pointer.pointerPress = nullptr;
    pointer.rawPointerPress = nullptr;
    pointer.pointerDrag = nullptr;
    pointer.dragging = false;
}

void EventSystem::SendRelease(Pointer& p, bool canceled) {
    const Handle<EventSystem> self(this);
    const uint64_t routing = generation;
    auto stopped = [&] { return !self || generation != routing; };
    PointerEventData& pointer = p.data;
    const Handle<SceneObject> over = pointer.pointerCurrentRaycast.sceneObject;
    const Handle<SceneObject> press = pointer.pointerPress;
    const Handle<SceneObject> drag = pointer.pointerDrag;
    const bool wasDragging = pointer.dragging && drag;
    if (press) Send(press.get(), UIEventType::PointerUp, pointer);
    if (stopped()) return;
    if (press && pointer.eligibleForClick && !canceled && over &&
        FindHandler(over.get(), UIEventType::PointerClick) == press.get()) {
        Send(press.get(), UIEventType::PointerClick, pointer);
        if (stopped()) return;
    }
    if (!wasDragging) return;
    if (!canceled && pointer.IsPointerMoving() && drag) {
        Send(drag.get(), UIEventType::Drag, pointer);
        if (stopped()) return;
    }
    if (drag) Send(drag.get(), UIEventType::EndDrag, pointer);
    if (stopped() || canceled || !over) return;
    SceneObject* drop = FindHandler(over.get(), UIEventType::Drop);
    if (drop && !HeldByOther(drop, p)) Send(drop, UIEventType::Drop, pointer);
}

}  // namespace keel::engine
