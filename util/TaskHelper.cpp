/*
 * Schedules timed callbacks, reports drags, hands out audio sources and fires a callback on
 * nearness. The task factories put cells with a due time in a shared list, and TaskHelper::Update
 * walks it once per frame, dropping ended cells and running due ones. NearInvoke works apart from
 * that list: it needs a target and a handler, polls the distance in its own Update, and disarms
 * after firing.
 */
#include "util/TaskHelper.h"

#include "engine/Input.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/UserCallback.h"

namespace keel {
namespace {

float Now() {
    return engine::Time::realtimeSinceStartup();
}

}  // namespace

std::shared_ptr<TaskHelper::GameTaskCell> TaskHelper::NewTask(float waitMills,
                                                              std::function<void()> call) {
    auto cell = std::make_shared<GameTaskCell>();
    // The wait comes in milliseconds while the clock counts seconds: 1500 becomes now plus 1.5.
    cell->lastInvokeMills = Now() + waitMills / 1000.0f;
    // The wrapper gives a plain callback the signature a cell stores; an empty callback becomes a
    // task that does nothing.
    cell->call = [action = std::move(call)](GameTaskCell&) {
        if (action) action();
    };
    roundTaskList.Add(cell);
    return cell;
}

void TaskHelper::NewTask(std::function<void()> call) {
    NewTask(0.0f, std::move(call));
}

std::shared_ptr<TaskHelper::GameTaskCell> TaskHelper::NewRoundTask(
    float gap, std::function<void(GameTaskCell&)> call) {
    auto cell = std::make_shared<GameTaskCell>();
    cell->invokeGap = gap / 1000.0f;
    cell->lastInvokeMills = Now() + cell->invokeGap;
    cell->roundTask = true;
    cell->call = std::move(call);
    roundTaskList.Add(cell);
    return cell;
}

void TaskHelper::Update() {
    // The count is taken once, so a callback that queues another zero-delay task cannot keep this
    // loop running within the same frame.
    int n = roundTaskList.size;
    const float now = Now();
    for (int i = 0; i < n;) {
        GameTaskCell& cell = *roundTaskList[i];
        if (cell.end) {
            // The index stays put after a removal because the next entry moves into this slot.
            roundTaskList.RemoveAt(i);
            --n;
        } else if (now >= cell.lastInvokeMills) {
            // Held while it runs: the list may let go of it meanwhile.
            std::shared_ptr<GameTaskCell> task = roundTaskList[i];
            if (task->roundTask) {
                // The next due time counts from now, so missed intervals are not made up: with a
                // 100 ms gap, a task due at 2.00 but reached at 2.35 runs once and is next due at
                // 2.45.
                task->lastInvokeMills = now + task->invokeGap;
                ++i;
            } else {
                // A one-shot task leaves the list before its callback runs, so a callback that
                // throws is not run again next frame.
                roundTaskList.RemoveAt(i);
                --n;
            }
            if (task->call) task->call(*task);
        } else {
            ++i;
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
