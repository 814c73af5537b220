/*
 * Drives the frame: Step latches input, runs the component hooks in passes, resumes frame tasks,
 * then carries out queued destroys and a pending scene load; Run repeats this at a steady pace.
 * Hooks and tasks may add or remove components and tasks while the lists are walked, so removals
 * leave a null or a finished mark and compaction comes later. A waiting task records in its
 * TaskRecord what it waits for, and ResumeTasks reads that in a later frame. The engine
 * constructed last is the current one.
 */
#include "engine/Engine.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/Application.h"
#include "engine/Component.h"
#include "engine/Errors.h"
#include "engine/FrameWake.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/MainThread.h"
#include "engine/RepeatedLog.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/UserCallback.h"
#include "engine/detail/EngineImpl.h"
#include "engine/detail/TimeState.h"
#include "engine/ui/EventSystem.h"

namespace keel::engine {
namespace {

Engine* currentEngine = nullptr;
thread_local detail::TaskRecord* currentRecord = nullptr;
int64_t currentSteps = 0;  // the current engine's frames begun

std::string Describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// Runs `hook` on every component that is active and enabled, in creation order; components
// added while the pass runs wait for the next pass.
template <class Hook>
void ForEachActive(std::vector<Component*>& components, Hook&& hook) {
    // The count is fixed and entries are read by index because a hook can append and reallocate
    // the vector. A component removed during the pass is a null entry, and activity is checked
    // just before each call, as an earlier hook may have changed it.
    const size_t count = components.size();
    for (size_t i = 0; i < count; ++i) {
        Component* c = components[i];
        if (c && c->alive() && c->isActiveAndEnabled()) hook(c);
    }
}

}  // namespace

namespace detail {

TaskRecord* CurrentTaskRecord() {
    return currentRecord;
}

static TaskRecord& RequireRecord() {
    if (!currentRecord)
        throw InvalidOperationError("a frame task can only wait while the engine runs it");
    return *currentRecord;
}

void WaitNextFrame(std::coroutine_handle<> leaf) {
    auto& r = RequireRecord();
    // Resume continues this handle, not the root, so a wait inside an awaited inner task picks up
    // there.
    r.leaf = leaf;
    r.wait = TaskRecord::Wait::NextFrame;
    r.predicate = nullptr;
    r.suspendFrame = currentSteps;
}

void WaitPredicate(std::coroutine_handle<> leaf, const std::function<bool()>* predicate) {
    auto& r = RequireRecord();
    r.leaf = leaf;
    r.wait = TaskRecord::Wait::Predicate;
    // Only the pointer is kept, so the function has to live until the wait ends.
    r.predicate = predicate;
    r.suspendFrame = currentSteps;
}

void SetLeaf(std::coroutine_handle<> leaf) {
    if (currentRecord) currentRecord->leaf = leaf;
}

}  // namespace detail

Engine::Engine(std::shared_ptr<Clock> clock) : impl(std::make_unique<Impl>()) {
    impl->clock = clock ? std::move(clock) : std::make_shared<SystemClock>();
    Time::SetClock(impl->clock);
    auto& t = Time::state();
    t.deltaTime = t.unscaledDeltaTime = 0;
    t.timeScale = 1;
    t.time = 0;
    t.levelLoadTime = 0;
    t.frameCount = 0;
    Input::Reset();
    Application::ResetForEngine();
    currentEngine = this;
    NoteMainThread();
    currentSteps = 0;
    // Objects may be created before any scene from the build list is loaded.
    impl->scenes.push_back(std::make_unique<Scene>("Untitled", -1));
    impl->active = impl->scenes.back().get();
}

Engine::~Engine() {
    // Tasks go before the scenes, so their coroutine frames are destroyed while the scene objects
    // they may refer to still exist.
    for (auto& task : impl->tasks)
        task->finished = true;
    impl->tasks.clear();
    // What the last hooks create lands in the scene being unloaded and goes with it.
    while (!impl->scenes.empty()) {
        impl->active = impl->scenes.back().get();
        impl->UnloadScene(*impl->active);
        impl->scenes.pop_back();
    }
    impl->active = impl->persistent.get();
    if (impl->persistent) impl->UnloadScene(*impl->persistent);
    impl->active = nullptr;
    impl->persistent.reset();
    impl->tasks.clear();
    // Cleared last, because hooks run by the unloading may call Engine::Current(). If a newer
    // engine has taken the place, it stays.
    if (currentEngine == this) currentEngine = nullptr;
}

Engine& Engine::Current() {
    if (!currentEngine) throw InvalidOperationError("no engine is running");
    return *currentEngine;
}

Engine* Engine::TryCurrent() {
    return currentEngine;
}

void Engine::Step(float dt) {
    auto& t = Time::state();
    currentSteps = ++impl->steps;
    RunMainThreadStarts();  // services that another thread used first start their delivery here
    Input::Latch();

    t.unscaledDeltaTime = dt;
    const float scaled = dt * t.timeScale;
    t.deltaTime = scaled;
    EventSystem::ProcessFrame();  // pointer events from the input just latched

    impl->fixedAccumulator += scaled;
    // Takes whole steps out of the saved-up time and keeps the rest: from an empty accumulator,
    // 0.05 scaled seconds with a step of 0.02 give two passes and carry about 0.01 over. The test
    // for a positive step matters, as a step of 0 would never use the time up. Hooks read the
    // fixed step as deltaTime; the frame's own value is put back afterwards.
    while (t.fixedDeltaTime > 0 && impl->fixedAccumulator >= t.fixedDeltaTime) {
        impl->fixedAccumulator -= t.fixedDeltaTime;
        t.deltaTime = t.fixedDeltaTime;
        ForEachActive(impl->components, [](Component* c) {
            if (c->started) CallUser("exception in FixedUpdate", [c] { c->FixedUpdate(); });
        });
    }
    t.deltaTime = scaled;
    t.time += scaled;

    ForEachActive(impl->components, [](Component* c) {
        if (!c->started) {
            c->started = true;
            CallUser("exception in Start", [c] { c->Start(); });
        }
    });
    // A component added during the Start pass is in the list by now but not started, so the check
    // holds its Update back until it has had Start in a later frame.
    ForEachActive(impl->components, [](Component* c) {
        if (c->started) CallUser("exception in Update", [c] { c->Update(); });
    });

    impl->ResumeTasks();

    ForEachActive(impl->components, [](Component* c) {
        if (c->started) CallUser("exception in LateUpdate", [c] { c->LateUpdate(); });
    });

    // Destroys wait for the hooks and tasks to finish, so an active object queued in Update still
    // gets this frame's LateUpdate.
    impl->RunDestroyQueue();
    if (impl->pendingLoad) {
        auto load = *impl->pendingLoad;
        // Emptied before loading, so a load requested by a hook while the scenes change is kept
        // for the next frame.
        impl->pendingLoad.reset();
        impl->PerformLoad(load.index, load.mode);
    }
    impl->CompactComponents();
    impl->CompactTasks();
    RepeatedLog::FlushAll();  // summaries of floods whose second has ended
    ++t.frameCount;
}

void Engine::Run(int fps, const std::function<bool()>& keepRunning) {
    using namespace std::chrono;
    const auto frame = duration<double>(1.0 / std::max(1, fps));
    auto next = steady_clock::now();
    double last = impl->clock->RealSeconds();
    while (!Application::isQuitRequested() && (!keepRunning || keepRunning())) {
        const double now = impl->clock->RealSeconds();
        Step(static_cast<float>(now - last));
        last = now;
        next += duration_cast<steady_clock::duration>(frame);
        const auto current = steady_clock::now();
        // At 50 fps a frame has 20 ms. A step of 35 ms leaves next 15 ms in the past, so the next
        // frame begins at once and later ticks count from now.
        if (next <= current) {
            next = current;  // fell behind: do not try to catch up
        } else if (detail::SleepUntilTickOrWake(next)) {
            next = steady_clock::now();  // woken: this frame starts now, the pace from here
        }
    }
}

void Engine::SetFocus(bool focused) {
    // The flag is set before the hooks run. Unlike Update, this hook also reaches components that
    // have not had Start yet.
    Application::SetFocused(focused);
    ForEachActive(impl->components, [focused](Component* c) {
        CallUser("exception in OnApplicationFocus",
                 [c, focused] { c->OnApplicationFocus(focused); });
    });
}

void Engine::NotifyQuit() {
    ForEachActive(impl->components, [](Component* c) {
        CallUser("exception in OnApplicationQuit", [c] { c->OnApplicationQuit(); });
    });
}

// ---- components ----

void Engine::Impl::Register(Component* c) {
    c->slot = components.size();
    components.push_back(c);
}

void Engine::Impl::Unregister(Component* c) {
    // Comparing the entry with the pointer makes a second call, or one for a component not in the
    // list, harmless. The entry is nulled and not erased, so the other slots and the index of a
    // running pass stay right.
    if (c->slot < components.size() && components[c->slot] == c) {
        components[c->slot] = nullptr;
        componentsHaveGaps = true;
    }
    c->slot = SIZE_MAX;
}

void Engine::Impl::CompactComponents() {
    if (!componentsHaveGaps) return;
    size_t out = 0;
    for (Component* c : components) {
        if (!c) continue;
        c->slot = out;
        components[out++] = c;
    }
    components.resize(out);
    componentsHaveGaps = false;
}

// ---- frame tasks ----

TaskId Engine::StartTask(FrameTask task, Component* owner) {
    if (!task.valid() || task.done()) return 0;
    if (owner && !owner->sceneObject()->activeInHierarchy()) {
        LogError("cannot start a frame task on \"" + owner->name() + "\": its object is inactive");
        return 0;
    }
    auto record = std::make_unique<detail::TaskRecord>();
    record->id = ++impl->lastTaskId;
    record->owner = owner;
    record->ownerHandle = owner;
    record->root = std::move(task);
    record->leaf = record->root.coroutine();
    auto* raw = record.get();
    // Listed before its first run, so code inside the task can already stop it through its owner.
    // The vector holds pointers, so raw stays valid when nested starts make it grow.
    impl->tasks.push_back(std::move(record));
    impl->Resume(*raw);
    return raw->id;
}

void Engine::Impl::Resume(detail::TaskRecord& record) {
    // Runs can nest: a task that starts another is itself still running, so its record has to come
    // back afterwards.
    auto* saved = currentRecord;
    currentRecord = &record;
    record.running = true;
    record.wait = detail::TaskRecord::Wait::Running;
    record.leaf.resume();
    record.running = false;
    currentRecord = saved;
    if (record.root.done()) {
        record.finished = true;
        if (auto error = record.root.error())
            LogError("exception in frame task: " + Describe(error));
        if (!record.running) record.root = FrameTask();
    }
}

void Engine::Impl::ResumeTasks() {
    const int64_t frame = steps;
    const size_t count = tasks.size();
    for (size_t i = 0; i < count; ++i) {
        auto& record = *tasks[i];
        if (record.finished || record.running) continue;
        if (record.owner && !record.ownerHandle) {
            record.finished = true;
            continue;
        }
        // A wait begun in frame 7 is first examined in frame 8, so even a predicate that is
        // already true costs a frame.
        if (record.suspendFrame >= frame) continue;  // waits began this frame: look next frame
        bool ready = record.wait == detail::TaskRecord::Wait::NextFrame;
        if (record.wait == detail::TaskRecord::Wait::Predicate) {
            try {
                ready = (*record.predicate)();
            } catch (const std::exception& e) {
                LogError(std::string("exception in frame task: ") + e.what());
                record.finished = true;
                continue;
            }
        }
        if (ready) Resume(record);
    }
    CompactTasks();
}

void Engine::Impl::CompactTasks() {
    std::erase_if(tasks, [](const std::unique_ptr<detail::TaskRecord>& r) {
        return r->finished && !r->running;
    });
}

void Engine::StopTask(TaskId id) {
    for (auto& record : impl->tasks) {
        if (record->id != id) continue;
        record->finished = true;
        // A running task, such as one that stops itself, must not have its coroutine frame
        // destroyed under it. The finished mark keeps it from being resumed, and CompactTasks
        // drops it later.
        if (!record->running) record->root = FrameTask();
    }
}

void Engine::StopTasksOf(const Component* owner) {
    for (auto& record : impl->tasks) {
        if (record->owner != owner || record->finished) continue;
        record->finished = true;
        if (!record->running) record->root = FrameTask();
    }
}

size_t Engine::taskCount() const {
    return static_cast<size_t>(std::count_if(impl->tasks.begin(), impl->tasks.end(),
                                             [](const auto& r) { return !r->finished; }));
}

// ---- destruction ----

void Engine::QueueDestroy(Object* target) {
    if (target) impl->destroyQueue.push_back(Handle<Object>(target));
}

void Engine::Impl::RunDestroyQueue() {
    // Destroy hooks may queue more destroys; they run in this same pass.
    for (size_t i = 0; i < destroyQueue.size(); ++i) {
        // Copied, since a hook that queues another destroy can reallocate the vector. The handle
        // is tested just before use because an earlier destroy may already have taken this target.
        Handle<Object> h = destroyQueue[i];
        if (h) Current().DestroyNow(h.get());
    }
    destroyQueue.clear();
}

}  // namespace keel::engine
