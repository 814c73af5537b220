// The base of every behaviour attached to a scene object. The engine calls the hooks at fixed
// points of the frame (see Engine.h); a component may start frame tasks, which end with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/FrameTask.h"
#include "engine/Object.h"

namespace keel::engine {

class SceneObject;
class Transform;
class CloneMap;

class Component : public Object {
public:
    Component() = default;
    ~Component() override;

    SceneObject* sceneObject() const { return owner; }
    Transform* transform() const;
    const std::string& name() const;

    // Hooks. Defaults do nothing.
    virtual void Awake() {}                   // creation: right after add (or first activation)
    virtual void OnEnable() {}                // became enabled and active in the hierarchy
    virtual void Start() {}                   // before the first per-frame call
    virtual void Update() {}                  // once per frame
    virtual void FixedUpdate() {}             // once per fixed step
    virtual void LateUpdate() {}              // after all updates and frame tasks
    virtual void OnApplicationFocus(bool) {}  // the application gained or lost focus
    virtual void OnApplicationQuit() {}       // the application is quitting
    virtual void OnDisable() {}               // stopped being enabled and active
    virtual void OnDestroy() {}               // about to be destroyed
    virtual void OnBecameVisible() {}         // a renderer came into a camera's view
    virtual void OnBecameInvisible() {}       // a renderer left every camera's view

    bool enabled() const { return enabledFlag; }
    void SetEnabled(bool value);
    // Enabled, and its object active in the hierarchy.
    bool isActiveAndEnabled() const;

    // Runs `task` at once until its first wait; it then resumes once per frame and is dropped
    // when this component is destroyed or its object deactivated. Returns an id for StopTask.
    TaskId StartTask(FrameTask task);
    void StopTask(TaskId id);
    void StopAllTasks();

    // The registered type name of this component (templates use it); empty when unregistered.
    virtual std::string typeName() const { return {}; }

    // A copy for Instantiate, not yet attached; none when this type cannot be copied (the copied
    // object then goes without it). Types that can be copied return CopyOf(*this).
    virtual std::unique_ptr<Component> Clone() const { return nullptr; }
    // Called on each copy once a whole hierarchy is copied, before any copy wakes: references
    // to objects inside the original hierarchy are pointed at their copies here.
    virtual void RemapReferences(const CloneMap&) {}

protected:
    // The copy keeps the enabled flag; it belongs to no object and has run no hook yet.
    Component(const Component& other) : Object(other), enabledFlag(other.enabledFlag) {}
    template <class T>
    static std::unique_ptr<Component> CopyOf(const T& self) {
        return std::make_unique<T>(self);
    }

private:
    friend class SceneObject;
    friend class Engine;

    SceneObject* owner = nullptr;
    bool enabledFlag = true;
    bool awoken = false;
    bool started = false;
    bool enabledNotified = false;  // OnEnable delivered, OnDisable not yet
    bool destroying = false;
    size_t slot = SIZE_MAX;  // place in the engine's update list
};

}  // namespace keel::engine
