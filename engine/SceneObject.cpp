/*
 * Creates, finds, activates and destroys the tree of scene objects. A parent's child list or a
 * scene's root list owns each object, while the parent, root and scene links are raw pointers that
 * have to change in step with it. Activation and destruction both walk the tree parent first on
 * explicit stacks, calling component hooks that may change the tree during the walk. Destruction
 * has two stages: hooks run and life flags are cleared while the memory is still there, then
 * detaching the top object from its owning list frees the subtree.
 */
#include "engine/SceneObject.h"

#include <algorithm>

#include "engine/Assert.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/RectTransform.h"
#include "engine/Transform.h"
#include "engine/UserCallback.h"
#include "engine/detail/EngineImpl.h"

namespace keel::engine {

// The transform goes straight into the component list and not through Attach, so it is not
// registered with the engine here and gets no Awake. Marking it awoken by hand records that
// nothing is due.
SceneObject::SceneObject(std::string name, bool ui) : objectName(std::move(name)) {
    std::unique_ptr<Transform> t;
    if (ui) {
        t = std::make_unique<RectTransform>();
    } else {
        t = std::make_unique<Transform>();
    }
    transformPtr = t.get();
    t->owner = this;
    t->awoken = true;
    components.push_back(std::move(t));
}

SceneObject::~SceneObject() {
    // Descendants are freed from a list of their own, each after its children (as a recursive
    // free would, without its depth of stack).
    std::vector<std::unique_ptr<SceneObject>> pending;
    auto takeChildren = [&pending](SceneObject& of) {
        // Pushed in reverse so the first child is on top. With children A and B the stack is B, A:
        // the children of A go above A, A is freed once its list is empty, then B.
        for (auto child = of.children.rbegin(); child != of.children.rend(); ++child)
            pending.push_back(std::move(*child));
        of.children.clear();
    };
    takeChildren(*this);
    while (!pending.empty()) {
        // Refers to the object and not to its stack slot, because takeChildren grows the vector
        // and may move the slots.
        SceneObject& next = *pending.back();
        if (next.children.empty()) {
            pending.pop_back();
        } else {
            takeChildren(next);
        }
    }
    components.clear();
}

// Links the object and then gives its ownership to the parent or the active scene; the raw pointer
// stays valid because the move only changes the owner. A child takes its root and active state
// from the parent, so the parent must already be placed.
SceneObject* SceneObject::Place(std::unique_ptr<SceneObject> object, Transform* parentTransform) {
    SceneObject* raw = object.get();
    if (parentTransform) {
        SceneObject* p = parentTransform->sceneObject();
        raw->parent = p;
        raw->root = p->root;
        raw->activeInTree = raw->activeFlag && p->activeInTree;
        p->children.push_back(std::move(object));
    } else {
        Scene& scene = SceneManager::GetActiveScene();
        raw->ownerScene = &scene;
        scene.roots.push_back(std::move(object));
    }
    return raw;
}

SceneObject* SceneObject::Create(std::string name, Transform* parent) {
    KEEL_ASSERT_MAIN_THREAD();
    return Place(std::unique_ptr<SceneObject>(new SceneObject(std::move(name), false)), parent);
}

SceneObject* SceneObject::CreateUI(std::string name, Transform* parent) {
    KEEL_ASSERT_MAIN_THREAD();
    return Place(std::unique_ptr<SceneObject>(new SceneObject(std::move(name), true)), parent);
}

// Depth-first, with an object tested before its children. A dead or inactive object hides its
// whole subtree from the search.
static SceneObject* FindIn(SceneObject* object, const std::string& name) {
    if (!object->alive() || !object->activeInHierarchy()) return nullptr;
    if (object->name() == name) return object;
    for (auto& child : object->childObjects()) {
        if (auto* found = FindIn(child.get(), name)) return found;
    }
    return nullptr;
}

SceneObject* SceneObject::Find(const std::string& name) {
    auto& impl = *Engine::Current().impl;
    std::vector<Scene*> scenes;
    for (auto& s : impl.scenes)
        scenes.push_back(s.get());
    // Searched last, so an object in a loaded scene wins over a persistent one of the same name.
    if (impl.persistent) scenes.push_back(impl.persistent.get());
    for (Scene* scene : scenes) {
        for (auto& root : scene->roots) {
            if (auto* found = FindIn(root.get(), name)) return found;
        }
    }
    return nullptr;
}

// Changes only the object's own flag; the effective state also needs active parents. Switched on
// below an inactive parent, the object keeps activeInTree false and its components wake only when
// the parent is activated.
void SceneObject::SetActive(bool value) {
    KEEL_ASSERT_MAIN_THREAD();
    if (activeFlag == value) return;
    activeFlag = value;
    MarkUILayoutChanged(this);
    RefreshActive();
}

RectTransform* SceneObject::rectTransform() const {
    return dynamic_cast<RectTransform*>(transformPtr);
}

Scene* SceneObject::scene() const {
    // Place sets ownerScene on root objects only, so a child has to ask its root.
    return root->ownerScene;
}

Component* SceneObject::AddComponent(std::unique_ptr<Component> component) {
    Component* raw = component.get();
    Attach(std::move(component));
    return raw;
}

void SceneObject::Attach(std::unique_ptr<Component> component) {
    KEEL_ASSERT_MAIN_THREAD();
    if (!component) throw ArgumentError("component");
    Component* c = component.get();
    // The owner and the list entry are set before any hook runs, so Awake can already reach the
    // object and its other components.
    c->owner = this;
    components.push_back(std::move(component));
    MarkUILayoutChanged(this);
    Engine::Current().impl->Register(c);
    // On an inactive object Awake and OnEnable wait until RefreshActiveHere finds it active.
    if (!activeInHierarchy()) return;
    c->awoken = true;
    CallUser("exception in Awake", [c] { c->Awake(); });
    // Tested afresh because Awake may disable the component or deactivate the object, and a
    // SetActive inside it may already have sent OnEnable.
    if (c->alive() && c->enabledFlag && !c->enabledNotified && activeInHierarchy()) {
        c->enabledNotified = true;
        CallUser("exception in OnEnable", [c] { c->OnEnable(); });
    }
}

void SceneObject::RefreshActive() {
    // Pre-order over the subtree, on a stack of its own: each level reads its children by index
    // as they are then (hooks may add or destroy some); handles pass over what hooks destroyed.
    struct Step {
        Handle<SceneObject> object;
        size_t next;
    };
    // This object goes first, since its children work out their state from its activeInTree.
    RefreshActiveHere(activeFlag && (!parent || parent->activeInTree));
    std::vector<Step> pending{{Handle<SceneObject>(this), 0}};
    while (!pending.empty()) {
        Step& step = pending.back();
        SceneObject* object = step.object.get();
        if (!object || step.next >= object->children.size()) {
            pending.pop_back();
            continue;
        }
        // The index advances before the hooks run, so a change to the stack cannot repeat a child.
        // The step is not used after the push below, which may move it.
        SceneObject* child = object->children[step.next++].get();
        if (!child->activeFlag || child->destroying) continue;  // inactive whatever its parents
        child->RefreshActiveHere(object->activeInTree);
        if (child->alive()) pending.push_back({Handle<SceneObject>(child), 0});
    }
}

// Brings each component's hooks in line with the new state. An enabled component gets Awake and
// OnEnable on its first activation, OnDisable on deactivation, and only OnEnable on the next
// activation. Each flag is set before its hook is called, so a hook that comes back here does not
// send the same one twice.
void SceneObject::RefreshActiveHere(bool active) {
    activeInTree = active;
    auto& engine = Engine::Current();
    // Hooks may add components: walk by index over what is there now.
    const size_t count = components.size();
    // Components added during the walk get their hooks from Attach, so the old count is enough;
    // the second bound covers a list that hooks have shortened.
    for (size_t i = 0; i < count && i < components.size(); ++i) {
        Component* c = components[i].get();
        if (c->destroying || c == transformPtr) continue;
        if (active && !c->awoken) {
            c->awoken = true;
            CallUser("exception in Awake", [c] { c->Awake(); });
        }
        // Read after Awake, which may have changed the enabled flag.
        const bool shouldBeEnabled = active && c->awoken && c->enabledFlag;
        if (shouldBeEnabled && !c->enabledNotified) {
            c->enabledNotified = true;
            CallUser("exception in OnEnable", [c] { c->OnEnable(); });
        } else if (!shouldBeEnabled && c->enabledNotified) {
            c->enabledNotified = false;
            CallUser("exception in OnDisable", [c] { c->OnDisable(); });
        }
        // Deactivating an object ends the frame tasks of its components.
        if (!active) engine.StopTasksOf(c);
    }
}

// Writes the new root into the whole subtree after a move. The parent link must already be the new
// one, and the parent's own root must be right.
void SceneObject::AdoptRoot() {
    SceneObject* top = parent ? parent->root : this;
    std::vector<SceneObject*> pending{this};
    while (!pending.empty()) {
        SceneObject* object = pending.back();
        pending.pop_back();
        object->root = top;
        for (auto& child : object->children)
            pending.push_back(child.get());
    }
}

// For a parent P with one child C the order is: hooks of P, hooks of C, C marked dead, P marked
// dead. Nothing is freed here; the caller does that by detaching the object.
void SceneObject::BeginDestroy() {
    if (destroying) return;
    // An object's hooks run before its children's, and it is marked dead after them; each level
    // reads its children by index as they are then, so children that hooks add below an object
    // being destroyed go with it. Only objects being destroyed wait on the stack, and no destroy
    // frees one of them before this returns.
    struct Step {
        SceneObject* object;
        size_t next;
    };
    BeginDestroyHere();
    std::vector<Step> pending{{this, 0}};
    while (!pending.empty()) {
        Step& step = pending.back();
        SceneObject& object = *step.object;
        if (step.next >= object.children.size()) {
            object.FinishDestroyHere();
            pending.pop_back();
            continue;
        }
        SceneObject* child = object.children[step.next++].get();
        // Its destruction is already under way, so its hooks must not run again.
        if (child->destroying) continue;
        child->BeginDestroyHere();
        pending.push_back({child, 0});
    }
}

void SceneObject::BeginDestroyHere() {
    // Set before the hooks, so one that destroys this same object again returns at once.
    destroying = true;
    MarkUILayoutChanged(this);
    auto& engine = Engine::Current();
    // All OnDisable calls come before the first OnDestroy, so a component being destroyed finds
    // the others already disabled. The size is read anew each time because hooks may add
    // components.
    for (size_t i = 0; i < components.size(); ++i) {
        Component* c = components[i].get();
        c->destroying = true;
        if (c->enabledNotified) {
            c->enabledNotified = false;
            CallUser("exception in OnDisable", [c] { c->OnDisable(); });
        }
    }
    for (size_t i = 0; i < components.size(); ++i) {
        Component* c = components[i].get();
        // A component that was never awake gets no OnDestroy, which keeps the two hooks paired.
        if (c->awoken && c != transformPtr)
            CallUser("exception in OnDestroy", [c] { c->OnDestroy(); });
        // After the hook, so tasks started inside OnDestroy are stopped as well.
        engine.StopTasksOf(c);
        engine.impl->Unregister(c);
    }
}

void SceneObject::FinishDestroyHere() {
    for (auto& c : components)
        c->MarkDead();
    MarkDead();
}

// The answer follows the current links, so ask before changing the parent or the scene.
std::vector<std::unique_ptr<SceneObject>>& SceneObject::owningList() const {
    if (parent) return parent->children;
    return ownerScene->roots;
}

// Takes ownership out of the list and gives it to the caller; dropping the result frees the
// object. The parent, root and scene links stay as they were, and null means the list did not hold
// it.
std::unique_ptr<SceneObject> SceneObject::Detach() {
    auto& list = owningList();
    auto it = std::find_if(list.begin(), list.end(), [this](auto& p) { return p.get() == this; });
    if (it == list.end()) return nullptr;
    std::unique_ptr<SceneObject> self = std::move(*it);
    list.erase(it);
    return self;
}

void SceneObject::DontDestroyOnLoad() {
    if (parent) {
        LogWarning("DontDestroyOnLoad only works for root objects: \"" + objectName + "\"");
        return;
    }
    auto& impl = *Engine::Current().impl;
    Scene& persistent = impl.Persistent();
    if (ownerScene == &persistent) return;
    // Must precede the change of ownerScene, or the search would look in the persistent scene's
    // list and find nothing.
    auto self = Detach();
    ownerScene = &persistent;
    persistent.roots.push_back(std::move(self));
}

// ---- destruction ----

void Engine::DestroyNow(Object* target) {
    if (!target || !target->alive()) return;
    if (auto* object = dynamic_cast<SceneObject*>(target)) {
        // A hook asked again during the destruction; the outer call does the detaching.
        if (object->destroying) return;
        object->BeginDestroy();
        auto self = object->Detach();  // freed here, with its children and components
        return;
    }
    auto* c = dynamic_cast<Component*>(target);
    if (!c || c->destroying) return;
    SceneObject* owner = c->sceneObject();
    // The object keeps a raw pointer to its transform, which would dangle if the transform went
    // alone.
    if (c == owner->transform()) {
        LogError("a transform cannot be destroyed without its object: \"" + owner->name() + "\"");
        return;
    }
    c->destroying = true;
    MarkUILayoutChanged(owner);
    if (c->enabledNotified) {
        c->enabledNotified = false;
        CallUser("exception in OnDisable", [c] { c->OnDisable(); });
    }
    if (c->awoken) CallUser("exception in OnDestroy", [c] { c->OnDestroy(); });
    StopTasksOf(c);
    impl->Unregister(c);
    c->MarkDead();
    auto& list = owner->components;
    // Frees the component, so it comes after the last use of the pointer; the comparison here
    // reads only the address.
    std::erase_if(list, [c](const std::unique_ptr<Component>& p) { return p.get() == c; });
}

// Only queues the target, so it is still there when this returns.
void Destroy(Object* target) {
    KEEL_ASSERT_MAIN_THREAD();
    if (target) Engine::Current().QueueDestroy(target);
}

// Runs the hooks and frees the target before returning, so pointers to it must not be used
// afterwards.
void DestroyImmediate(Object* target) {
    KEEL_ASSERT_MAIN_THREAD();
    if (target) Engine::Current().DestroyNow(target);
}

}  // namespace keel::engine
