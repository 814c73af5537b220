#include "util/TaskHelper.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/Assert.h"
#include "engine/Input.h"
#include "engine/MainThread.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/UserCallback.h"

namespace keel {
namespace {

float Now() {
    return engine::Time::realtimeSinceStartup();
}

// The passes running, innermost first (a task's call may run a nested pass), each with the cell
// whose call it is running. A cell made by NewTask or NewRoundTask whose last owner lets go of it
// while its call runs (the list removed it, or a one-shot task's own removal before its call) is
// destroyed and freed once the call has returned, by CellAllocator below: the pass runs a due
// task without taking a reference of its own, which would cost two updates of the task's counts
// per task and frame. A pass links itself in once, so a task costs two writes to the frame.
class PassFrame {
public:
    PassFrame() : outer(innermost) { innermost = this; }
    PassFrame(const PassFrame&) = delete;
    PassFrame& operator=(const PassFrame&) = delete;
    ~PassFrame() { innermost = outer; }

    // Marks `cell` running until the returned guard goes.
    [[nodiscard]] auto Running(TaskHelper::GameTaskCell& cell) {
        running = &cell;
        destroyed = false;
        struct Guard {
            PassFrame& frame;
            ~Guard() { frame.Finish(); }
        };
        return Guard{*this};
    }

    // Whether `object`, about to be destroyed, is a running cell; its destruction then waits.
    // (Calls run on the main thread only; a cell let go of elsewhere is not running there.)
    static bool PutOffDestroying(const void* object) {
        if (!engine::OnMainThread()) return false;
        for (PassFrame* frame = innermost; frame; frame = frame->outer) {
            if (static_cast<const void*>(frame->running) != object) continue;
            frame->destroyed = true;
            frame->storage = nullptr;
            return true;
        }
        return false;
    }

    // Whether the storage about to be freed holds a running cell; its release then waits.
    static bool PutOffReleasing(void* block, std::size_t bytes, std::size_t n,
                                void (*free)(void*, std::size_t)) {
        if (!engine::OnMainThread()) return false;
        const auto begin = reinterpret_cast<std::uintptr_t>(block);
        for (PassFrame* frame = innermost; frame; frame = frame->outer) {
            const auto at = reinterpret_cast<std::uintptr_t>(frame->running);
            if (!frame->destroyed || at < begin || at >= begin + bytes) continue;
            frame->storage = block;
            frame->count = n;
            frame->release = free;
            return true;
        }
        return false;
    }

private:
    void Finish() {
        TaskHelper::GameTaskCell* cell = std::exchange(running, nullptr);
        if (!destroyed) return;
        cell->~GameTaskCell();
        if (storage) release(storage, count);
    }

    static inline PassFrame* innermost = nullptr;  // main thread only, like the list

    PassFrame* outer;
    TaskHelper::GameTaskCell* running = nullptr;
    bool destroyed = false;  // the running cell's destruction waits; the rest is set when it does
    void* storage;           // storage whose release waits, or none
    std::size_t count;
    void (*release)(void*, std::size_t);
};

// The allocator of the cells TaskHelper makes: the heap's, except for a running cell (above).
template <class T>
class CellAllocator {
public:
    using value_type = T;

    CellAllocator() = default;
    template <class U>
    CellAllocator(const CellAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept {
        if (!PassFrame::PutOffReleasing(p, n * sizeof(T), n, &Free)) Free(p, n);
    }
    template <class U>
    void destroy(U* p) noexcept {
        if (!PassFrame::PutOffDestroying(p)) p->~U();
    }

    template <class U>
    friend bool operator==(const CellAllocator&, const CellAllocator<U>&) noexcept {
        return true;
    }

private:
    static void Free(void* p, std::size_t n) {
        std::allocator<T>().deallocate(static_cast<T*>(p), n);
    }
};

}  // namespace

std::shared_ptr<TaskHelper::GameTaskCell> TaskHelper::MakeCell() {
    auto cell = std::allocate_shared<GameTaskCell>(CellAllocator<GameTaskCell>{});
    cell->outlivesItsCall.set = true;
    return cell;
}

std::shared_ptr<TaskHelper::GameTaskCell> TaskHelper::NewTask(float waitMills,
                                                              std::function<void()> call) {
    KEEL_ASSERT_MAIN_THREAD();
    auto cell = MakeCell();
    cell->lastInvokeMills = Now() + waitMills / 1000.0f;
    cell->call = [action = std::move(call)](GameTaskCell&) {
        if (action) action();
    };
    roundTaskList.Add(cell);
    return cell;
}

void TaskHelper::NewTask(std::function<void()> call) {
    KEEL_ASSERT_MAIN_THREAD();
    NewTask(0.0f, std::move(call));
}

std::shared_ptr<TaskHelper::GameTaskCell> TaskHelper::NewRoundTask(
    float gap, std::function<void(GameTaskCell&)> call) {
    KEEL_ASSERT_MAIN_THREAD();
    auto cell = MakeCell();
    cell->invokeGap = gap / 1000.0f;
    cell->lastInvokeMills = Now() + cell->invokeGap;
    cell->roundTask = true;
    cell->call = std::move(call);
    roundTaskList.Add(cell);
    return cell;
}

namespace {

// A due task's call ends the look-ahead of the processor: the cells a few places on are asked for
// before it, so that a frame of many due tasks does not wait on memory once per task.
constexpr int kPrefetchAhead = 8;

}  // namespace

// The first index from `i` below `n` whose task is cancelled or due, or `n`: most tasks of a
// frame are neither, so the pass skips them in a plain loop over the array, reading two fields of
// each cell. An array shorter than `n` (a task released the list) stops the skip where the
// checked access takes over.
int TaskHelper::SkipWaiting(int i, int n, float now) {
    const int end = std::min(n, static_cast<int>(roundTaskList.buffer.size()));
    const std::shared_ptr<GameTaskCell>* tasks = roundTaskList.buffer.data();
    while (i < end && !tasks[i]->end && now < tasks[i]->lastInvokeMills)
        ++i;
    if (i + kPrefetchAhead < end) {
        if (const GameTaskCell* ahead = tasks[i + kPrefetchAhead].get()) {
            __builtin_prefetch(ahead);           // its call
            __builtin_prefetch(&ahead->end, 1);  // what the skip reads and a round task writes
        }
    }
    return i;
}

// The task at `i`, which SkipWaiting found; the checked access where the array ends before `i`
// (it throws as it always did).
std::shared_ptr<TaskHelper::GameTaskCell>& TaskHelper::TaskAt(int i) {
    if (i < static_cast<int>(roundTaskList.buffer.size()))
        return roundTaskList.buffer[static_cast<size_t>(i)];
    return roundTaskList[i];
}

namespace {

// Runs the due task at `i` and moves on: a round task is rescheduled and stays, a one-shot task
// leaves the list before its call.
[[gnu::always_inline]] inline void RunDue(PassFrame& frame, TaskHelper::GameTaskCell& task, int& i,
                                          int& n, float now) {
    const auto running = frame.Running(task);
    if (task.roundTask) {
        task.lastInvokeMills = now + task.invokeGap;
        ++i;
    } else {
        TaskHelper::roundTaskList.RemoveAt(i);
        --n;
    }
    if (task.call) task.call(task);
}

}  // namespace

void TaskHelper::Update() {
    int n = roundTaskList.size;
    const float now = Now();
    PassFrame frame;
    for (int i = SkipWaiting(0, n, now); i < n; i = SkipWaiting(i, n, now)) {
        std::shared_ptr<GameTaskCell>& slot = TaskAt(i);
        if (slot->end) {
            roundTaskList.RemoveAt(i);
            --n;
            continue;
        }
        // Due. The cell must outlive its call, whoever lets go of it meanwhile.
        if (slot->outlivesItsCall.set) {
            RunDue(frame, *slot, i, n, now);
        } else {
            const std::shared_ptr<GameTaskCell> held = slot;
            RunDue(frame, *held, i, n, now);
        }
    }
    if (escapeAction && engine::Input::GetKey(engine::KeyCode::Escape)) escapeAction();
    if (DragDelta.count() > 0) OnTouch();
}

void TaskHelper::OnTouch() {
    if (engine::Input::touchCount() <= 0) return;
    const engine::Vector2 delta = engine::Input::GetTouch(0).deltaPosition;
    if (delta.sqrMagnitude() < 1e-10f) return;
    DragDelta.Invoke(delta);
}

void TaskHelper::OnMouseMove() {
    if (engine::Input::GetMouseButtonDown(0)) {
        // A new press restarts from the pointer's present place, so the distance from an earlier
        // drag is not reported as movement.
        lastPos = engine::Input::mousePosition();
        currentPos = lastPos;
        timer = 0;
    }
    if (!engine::Input::GetMouseButton(0)) return;
    currentPos = engine::Input::mousePosition();
    timer += engine::Time::deltaTime();
    // Returning here leaves lastPos alone, so the movement made meanwhile is included in the next
    // report.
    if (timer < offsetTime) return;
    const engine::Vector2 d = currentPos - lastPos;
    if (d.sqrMagnitude() < 1e-10f) return;
    DragDelta.Invoke(d);
    timer = 0;
    lastPos = currentPos;
}

engine::AudioSource* TaskHelper::GetAudioSource() {
    // Sources destroyed with their objects cannot be handed out; they leave the list.
    std::erase_if(sourceList, [](const auto& source) { return !source; });
    engine::AudioSource* chosen = nullptr;
    for (const auto& source : sourceList) {
        engine::AudioSource* candidate = source.get();
        if (candidate != nullptr && !candidate->isPlaying()) {
            chosen = candidate;
            break;
        }
    }
    // Nothing marks a source as taken: until the caller starts it playing, the next call can
    // return the same one.
    if (chosen == nullptr) {
        chosen = sceneObject()->AddComponent<engine::AudioSource>();
        sourceList.emplace_back(chosen);
    }
    chosen->playOnAwake = false;
    chosen->loop = false;
    return chosen;
}

void NearInvoke::SetTarget(engine::Transform* target) {
    _target = target;
    start = true;
    lastTime = Now();
}

void NearInvoke::OnEnable() {
    // Enabling clears everything, so the target and the handler must be set after this has run.
    start = false;
    onNearInvoke = nullptr;
    _target.reset();
}

void NearInvoke::Update() {
    if (!start || !onNearInvoke || !_target) return;
    const float now = Now();
    if (now - lastTime < 1.0f) return;
    engine::Transform* target = _target.get();
    if (target == nullptr) return;
    const engine::Vector3 d = transform()->position() - target->position();
    // Squared length against squared range saves a root: an offset of (0.5, 0.5, 0.5) gives 0.75
    // and fires, (1, 1, 0) gives 2 and does not.
    if (d.sqrMagnitude() > 1.0f) return;
    lastTime = now;
    const std::function<void()> call = onNearInvoke;  // it may replace itself
    // The callback may destroy this component, so the fields below are touched only when the
    // helper reports true.
    if (!engine::CallUserThenAlive(engine::Handle<NearInvoke>(this), "NearInvoke", call)) return;
    onNearInvoke = nullptr;
    _target.reset();
}

}  // namespace keel
