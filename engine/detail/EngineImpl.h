// The engine's inner state, shared by the engine's own source files; not part of the interface.
#pragma once

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "engine/Event.h"
#include "engine/FrameTask.h"
#include "engine/Handle.h"
#include "engine/Scene.h"
#include "engine/SceneManager.h"

namespace keel::engine {

class Component;

namespace detail {

struct TaskRecord {
    enum class Wait { Running, NextFrame, Predicate };

    TaskId id = 0;
    const Component* owner = nullptr;
    Handle<Component> ownerHandle;
    FrameTask root;
    std::coroutine_handle<> leaf;
    Wait wait = Wait::Running;
    const std::function<bool()>* predicate = nullptr;
    int64_t suspendFrame = 0;  // the engine's step count when the task began to wait
    bool running = false;
    bool finished = false;
};

}  // namespace detail

struct Engine::Impl {
    std::shared_ptr<Clock> clock;
    std::vector<SceneDefinition> buildList;
    std::vector<std::unique_ptr<Scene>> scenes;  // loaded scenes, in load order
    Scene* active = nullptr;
    std::unique_ptr<Scene> persistent;  // objects kept across scene switches
    struct PendingLoad {
        int index;
        LoadSceneMode mode;
    };
    std::optional<PendingLoad> pendingLoad;

    std::vector<Handle<Object>> destroyQueue;
    std::vector<Component*> components;  // every live component, in creation order
    bool componentsHaveGaps = false;

    std::vector<std::unique_ptr<detail::TaskRecord>> tasks;
    TaskId lastTaskId = 0;

    Event<const Scene&> unloaded;
    Event<const Scene&, LoadSceneMode> loaded;
    int64_t steps = 0;  // frames begun; a task is not resumed in the frame in which it waited
    double fixedAccumulator = 0;
    double levelLoadTime = 0;

    void Register(Component* c);
    void Unregister(Component* c);
    void CompactComponents();
    void CompactTasks();
    void ResumeTasks();
    void Resume(detail::TaskRecord& record);
    void RunDestroyQueue();
    void PerformLoad(int index, LoadSceneMode mode);
    void UnloadScene(Scene& scene);
    Scene& Persistent();
};

}  // namespace keel::engine
