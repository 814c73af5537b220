// The engine: scenes, the components of their objects and the frame loop.
//
// One frame (`Step(dt)`):
//   1. input for the frame is latched, and the UI event system turns it into pointer events;
//   2. fixed steps: accumulated scaled time runs fixed-step hooks every fixed step (0.02 s);
//   3. first-frame hooks of new components, then per-frame hooks;
//   4. frame tasks resume (each waiting task is looked at once per frame);
//   5. after-all-updates hooks;
//   6. end of frame: queued destroys, then a requested scene switch (unloading reported before
//      loading); the frame count advances.
// Exactly one engine is current at a time; components reach it through the static facades
// (Time, Input, SceneManager, Application).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Clock.h"
#include "engine/FrameTask.h"
#include "engine/Scene.h"
#include "engine/SceneManager.h"

namespace keel::engine {

class Component;
class Object;
class SceneObject;

class Engine {
public:
    // Installs `clock` (a system clock when none) and becomes the current engine.
    explicit Engine(std::shared_ptr<Clock> clock = nullptr);
    // Destroys every scene (their components' destruction hooks run) and the running tasks.
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static Engine& Current();
    static Engine* TryCurrent();

    // Runs one frame of `dt` unscaled seconds.
    void Step(float dt);
    // Paces frames at `fps` on the real clock until `keepRunning` returns false or the
    // application requests to quit; WakeFrameLoop (FrameWake.h: a web transfer ended) starts
    // the next frame at once.
    void Run(int fps, const std::function<bool()>& keepRunning = {});

    // Delivers a focus change to every active component.
    void SetFocus(bool focused);
    // Delivers the quit hook to every active component (the program calls it once at the end).
    void NotifyQuit();

    TaskId StartTask(FrameTask task, Component* owner = nullptr);
    void StopTask(TaskId id);
    void StopTasksOf(const Component* owner);
    size_t taskCount() const;

    // Called by the implementation of the scene objects and components.
    void QueueDestroy(Object* target);
    void DestroyNow(Object* target);

private:
    friend class SceneObject;
    friend class Component;
    friend class SceneManager;
    friend class Transform;
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace keel::engine
