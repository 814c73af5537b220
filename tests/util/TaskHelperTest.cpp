// TaskHelper's ordering rules on real frames with a manual clock, the Escape and drag steps,
// the audio sources it hands out, and NearInvoke.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Input.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/test/World.h"
#include "util/TaskHelper.h"

namespace keel {
namespace {

// The task list, escape action, drag event and source list are static members of TaskHelper, so
// they outlive each fixture and TearDown has to empty them. Tests queue work through the static
// calls, then step the world so that the helper component on the holder runs its pass. Tests reach
// `helper` directly only for the steps that need an instance.
class TaskHelperTest : public ::testing::Test {
protected:
    void SetUp() override {
        holder = engine::SceneObject::Create("Tasks");
        helper = holder->AddComponent<TaskHelper>();
    }
    // Queued tasks and callbacks capture the fixture or locals of the test body, and those locals
    // are already gone here. Anything left behind could be called by the next test's frames. The
    // source list must also start empty, because tests check its exact size.
    void TearDown() override {
        TaskHelper::roundTaskList.Release();
        TaskHelper::escapeAction = nullptr;
        TaskHelper::DragDelta.RemoveAll();
        TaskHelper::sourceList.clear();
    }
    // A task that records its name when it runs.
    std::function<void()> Note(std::string name) {
        // The name is copied into the closure, so it lasts until the task runs. The fixture is
        // captured by pointer, so the task must not outlive it.
        return [this, name] { ran.push_back(name); };
    }

    // Declared first, so it exists before SetUp creates objects in it and is destroyed after the
    // other members.
    engine::test::World world;
    engine::SceneObject* holder = nullptr;
    TaskHelper* helper = nullptr;
    std::vector<std::string> ran;
};

TEST_F(TaskHelperTest, ZeroDelayRunsInTheNextPassAndNestedTasksWaitAFrame) {
    TaskHelper::NewTask(Note("a"));
    // Scheduling only queues: even a task without a delay waits for a frame.
    EXPECT_TRUE(ran.empty());
    world.Step();
    EXPECT_EQ(ran, (std::vector<std::string>{"a"}));

    TaskHelper::NewTask([this] {
        ran.push_back("outer");
        TaskHelper::NewTask(Note("inner"));  // appended during the pass: not in this pass
    });
    world.Step();
    EXPECT_EQ(ran.back(), "outer");
    world.Step();
    EXPECT_EQ(ran.back(), "inner");
    // One-shot tasks leave the list when they run, the nested one included.
    EXPECT_EQ(TaskHelper::roundTaskList.size, 0);
}

TEST_F(TaskHelperTest, DueTasksRunInSchedulingOrderWithoutSkipping) {
    TaskHelper::NewTask(100, Note("first"));
    TaskHelper::NewTask(100, Note("second"));
    // Sits between due tasks on purpose: the pass has to step over it and still reach "third",
    // even though it removes entries as it goes.
    TaskHelper::NewTask(5000, Note("later"));
    TaskHelper::NewTask(100, Note("third"));
    // Delays are in milliseconds and steps in seconds: 0.05 s is 50 ms, short of 100. The next
    // step brings the total to 110 ms, and all three tasks come due in the same pass.
    world.Step(0.05f);
    EXPECT_TRUE(ran.empty());
    world.Step(0.06f);
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(TaskHelper::roundTaskList.size, 1);
}

TEST_F(TaskHelperTest, RoundTasksRunAtMostOncePerFrameFromThatFrame) {
    int everyFrame = 0;
    TaskHelper::NewRoundTask(0, [&](TaskHelper::GameTaskCell&) { ++everyFrame; });
    std::vector<float> dueAfterRun;
    // Despite its name, lastInvokeMills holds the next due time in seconds, and it is already
    // moved forward when the call runs. After the first frame it reads 0.25 + 0.1 = 0.35; counting
    // from the old due time of 0.1 would give 0.2.
    auto slow = TaskHelper::NewRoundTask(
        100, [&](TaskHelper::GameTaskCell& cell) { dueAfterRun.push_back(cell.lastInvokeMills); });
    for (int i = 0; i < 4; ++i)
        world.Step(0.25f);
    // Each 0.25 s step covers the slow task's 100 ms interval twice over, yet it also runs just
    // once per frame: missed rounds are not made up.
    EXPECT_EQ(everyFrame, 4);
    // Must stop the test on failure, since the loop below indexes four entries.
    ASSERT_EQ(dueAfterRun.size(), 4u);
    // Rescheduled from the frame's time, not from the old due time.
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(dueAfterRun[i], 0.25f * (i + 1) + 0.1f);

    slow->Cancel();
    world.Step(0.25f);
    EXPECT_EQ(dueAfterRun.size(), 4u);
    // The cancelled task has left; the every-frame one stays until TearDown.
    EXPECT_EQ(TaskHelper::roundTaskList.size, 1);
}

TEST_F(TaskHelperTest, CancelledTasksNeverRunAndLeaveInTheNextPass) {
    auto cell = TaskHelper::NewTask(1000, Note("cancelled"));
    TaskHelper::NewTask(1000, Note("kept"));
    // Cancel only marks the cell. The list still holds both entries until a pass drops the marked
    // one, which happens well before its 1000 ms are up.
    cell->Cancel();
    cell->Cancel();  // a second cancel keeps it cancelled
    EXPECT_TRUE(cell->end);
    EXPECT_EQ(TaskHelper::roundTaskList.size, 2);
    world.Step();
    EXPECT_EQ(TaskHelper::roundTaskList.size, 1);
    world.Step(1.0f);
    EXPECT_EQ(ran, (std::vector<std::string>{"kept"}));
    // The local shared pointer keeps the cell valid after the list has let go of it.
    cell->Cancel();  // after removal: still cancelled, nothing runs or comes back
    EXPECT_TRUE(cell->end);
    world.Step(1.0f);
    EXPECT_EQ(ran, (std::vector<std::string>{"kept"}));
    EXPECT_EQ(TaskHelper::roundTaskList.size, 0);
}

TEST_F(TaskHelperTest, TasksRunWhileTheGameIsPaused) {
    engine::Time::SetTimeScale(0);
    TaskHelper::NewTask(500, Note("paused"));
    // Game time stands still at scale 0, so the 500 ms can only pass if the helper counts time
    // that ignores the scale.
    world.StepFrames(40);
    // The scale is set through a static call rather than on this world, so it is put back before
    // the test ends.
    engine::Time::SetTimeScale(1);
    EXPECT_EQ(ran, (std::vector<std::string>{"paused"}));
}

TEST_F(TaskHelperTest, AnErrorEndsThePassAndTheRestWait) {
    // The failing task is off the list before it is called. Otherwise the second pass would throw
    // again and "after" would never run.
    TaskHelper::NewTask([] { throw std::runtime_error("task failed"); });
    TaskHelper::NewTask(Note("after"));
    int escapes = 0;
    TaskHelper::escapeAction = [&] { ++escapes; };
    // Held over both steps, so the second pass still finds it down and makes the single escape
    // call.
    engine::Input::PressKey(engine::KeyCode::Escape);
    world.Step();
    EXPECT_TRUE(world.log().Contains(engine::LogLevel::Error, "task failed"));
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(escapes, 0);  // the escape step of that pass did not run
    world.Step();
    EXPECT_EQ(ran, (std::vector<std::string>{"after"}));
    EXPECT_EQ(escapes, 1);
    engine::Input::ReleaseKey(engine::KeyCode::Escape);
}

// A call that makes the list let go of its own cell, so that nothing else holds it: the call
// still reads its captures and writes its cell, and the cell goes once the call has returned.
TEST_F(TaskHelperTest, ACallThatLetsGoOfItsOwnCellRunsToTheEnd) {
    using Cell = TaskHelper::GameTaskCell;
    // Matches by address because a call receives a reference to its cell, not the shared pointer.
    // It works on the static list while the pass is still walking it.
    auto removeSelf = [](Cell& cell) {
        for (int i = 0; i < TaskHelper::roundTaskList.size; ++i) {
            if (TaskHelper::roundTaskList[i].get() == &cell) TaskHelper::roundTaskList.RemoveAt(i);
        }
    };
    struct Case {
        const char* name;
        // Schedules `body` so that it runs in the next pass with its cell let go of; returns a
        // weak handle to the cell, or none.
        std::function<std::weak_ptr<Cell>(std::function<void(Cell&)> body)> schedule;
    };
    // Each case differs in who made the cell and who removes it. In all of them the list is the
    // last owner once `schedule` returns, so removal leaves only the running pass to keep the cell
    // alive.
    const Case cases[] = {
        {"one-shot task (the pass removes it before its call)",
         [](std::function<void(Cell&)> body) {
             // A one-shot callback gets no cell, so a local one is passed to satisfy the body's
             // signature.
             TaskHelper::NewTask([body] {
                 Cell unused;
                 body(unused);
             });
             // An empty weak pointer counts as expired, so the later check on the handle passes
             // without testing anything here; the captured string is what shows the lifetime.
             return std::weak_ptr<Cell>();
         }},
        {"round task that removes itself",
         [&](std::function<void(Cell&)> body) {
             TaskHelper::NewRoundTask(0, [body, removeSelf](Cell& cell) {
                 removeSelf(cell);
                 body(cell);
             });
             return std::weak_ptr<Cell>();
         }},
        {"round task that removes itself while a weak handle is held",
         [&](std::function<void(Cell&)> body) {
             return std::weak_ptr<Cell>(TaskHelper::NewRoundTask(0, [body, removeSelf](Cell& cell) {
                 removeSelf(cell);
                 body(cell);
             }));
         }},
        {"copy of a cell that TaskHelper made",
         [&](std::function<void(Cell&)> body) {
             auto original = TaskHelper::NewRoundTask(0, [](Cell&) {});
             // Cancelled before it is copied, so the copy starts with `end` set and has to have it
             // cleared. Both cells are in the list for the pass: the original leaves as cancelled,
             // the copy through removeSelf.
             original->Cancel();  // leaves unrun
             auto copy = std::make_shared<Cell>(*original);
             copy->end = false;
             copy->call = [body, removeSelf](Cell& self) {
                 removeSelf(self);
                 body(self);
             };
             TaskHelper::roundTaskList.Add(copy);
             return std::weak_ptr<Cell>(copy);
         }},
        {"cell made by the caller",
         [&](std::function<void(Cell&)> body) {
             auto cell = std::make_shared<Cell>();
             // Marks the cell as repeating, so it leaves through removeSelf rather than by the
             // pass's one-shot removal.
             cell->roundTask = true;
             cell->call = [body, removeSelf](Cell& self) {
                 removeSelf(self);
                 body(self);
             };
             TaskHelper::roundTaskList.Add(cell);
             return std::weak_ptr<Cell>(cell);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Tracks the closure's lifetime: the string lives exactly as long as some copy of the
        // closure does, once the local pointer is reset below.
        auto sentinel = std::make_shared<std::string>("captured");
        std::weak_ptr<std::string> watch = sentinel;
        bool aliveDuringCall = false;
        std::string read;
        std::weak_ptr<Cell> cell =
            c.schedule([&aliveDuringCall, &read, &watch, sentinel](Cell& self) {
                aliveDuringCall = !watch.expired();
                read = *sentinel;
                // Writes to the cell after it has left the list, which needs the memory to be
                // still there.
                self.Cancel();
            });
        sentinel.reset();
        world.Step();
        EXPECT_TRUE(aliveDuringCall);
        EXPECT_EQ(read, "captured");
        EXPECT_TRUE(watch.expired()) << "the cell went with its call";
        EXPECT_TRUE(cell.expired());
        // The list is shared by the cases, so each must leave it empty for the next.
        EXPECT_EQ(TaskHelper::roundTaskList.size, 0);
    }
}

// A call that runs a pass of its own (another TaskHelper's, say): the inner pass's tasks let go
// of their cells too, and the outer call still finds its own.
TEST_F(TaskHelperTest, ANestedPassLeavesTheOuterCallItsCell) {
    auto outerCapture = std::make_shared<std::string>("outer");
    std::weak_ptr<std::string> outerWatch = outerCapture;
    std::vector<std::string> order;
    TaskHelper::NewTask([this, &order, outerCapture] {
        TaskHelper::NewTask([&order] { order.push_back("inner"); });
        // Runs a second pass inside the first, in the same frame. The outer one-shot task is
        // already off the list, so the inner pass finds just the nested task.
        helper->Update();  // the inner task is due at once
        // Reads a capture after the inner pass has finished and dropped its own cell. If both
        // passes kept their running cell in one shared slot, the outer closure would be gone by
        // now.
        order.push_back(*outerCapture);
    });
    outerCapture.reset();
    world.Step();
    EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer"}));
    EXPECT_TRUE(outerWatch.expired());
    EXPECT_EQ(TaskHelper::roundTaskList.size, 0);
}

TEST_F(TaskHelperTest, EscapeIsCalledEveryFrameWhileHeld) {
    int escapes = 0;
    TaskHelper::escapeAction = [&] { ++escapes; };
    world.Step();
    engine::Input::PressKey(engine::KeyCode::Escape);
    world.StepFrames(3);
    engine::Input::ReleaseKey(engine::KeyCode::Escape);
    world.StepFrames(2);
    // One call for each of the three held frames, none for the frame before or the two after.
    // Reacting to the press alone would give 1.
    EXPECT_EQ(escapes, 3);
}

TEST_F(TaskHelperTest, TouchDragsReachSubscribers) {
    std::vector<engine::Vector2> drags;
    const auto id = TaskHelper::DragDelta.Add([&](engine::Vector2 d) { drags.push_back(d); });
    engine::Input::TouchDown(0, {100, 100});
    // The first frame of a touch only sets the starting point. The next reports the difference:
    // 110 - 100 = 10 and 95 - 100 = -5.
    world.Step();
    engine::Input::TouchMove(0, {110, 95});
    world.Step();
    world.Step();  // no movement: nothing reported
    engine::Input::TouchUp(0);
    world.Step();
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_FLOAT_EQ(drags[0].x, 10);
    EXPECT_FLOAT_EQ(drags[0].y, -5);
    // The subscriber refers to the local vector, so it is removed before that goes out of scope.
    TaskHelper::DragDelta.Remove(id);
}

TEST_F(TaskHelperTest, MouseDragsWhileTheButtonIsHeld) {
    std::vector<engine::Vector2> drags;
    TaskHelper::DragDelta.Add([&](engine::Vector2 d) { drags.push_back(d); });
    // Being a component, it calls OnMouseMove from within each world step, so the handler sees
    // that frame's mouse state.
    struct Driver : engine::Component {
        TaskHelper* helper = nullptr;
        void Update() override { helper->OnMouseMove(); }
    };
    holder->AddComponent<Driver>()->helper = helper;
    engine::Input::MoveMouse({10, 10});
    engine::Input::PressMouseButton(0);
    // The press frame reports nothing and fixes the start at (10, 10). The move to (15, 30) then
    // gives (5, 20), the still frame gives nothing, and the move after release is ignored.
    world.Step();
    engine::Input::MoveMouse({15, 30});
    world.Step();
    world.Step();
    engine::Input::ReleaseMouseButton(0);
    engine::Input::MoveMouse({50, 50});
    world.Step();
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_FLOAT_EQ(drags[0].x, 5);
    EXPECT_FLOAT_EQ(drags[0].y, 20);
}

TEST_F(TaskHelperTest, GetAudioSourceReusesIdleSources) {
    engine::AudioSource* first = helper->GetAudioSource();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->playOnAwake);
    EXPECT_FALSE(first->loop);
    EXPECT_EQ(helper->GetAudioSource(), first);  // idle: handed out again

    first->clip = engine::AudioClip{"hit", 2};
    // Looping keeps this source busy for the rest of the test, so later requests have to pass over
    // it.
    first->loop = true;
    first->Play();
    engine::AudioSource* second = helper->GetAudioSource();
    EXPECT_NE(second, first);
    EXPECT_EQ(TaskHelper::sourceList.size(), 2u);
    // New sources are added as components to the helper's own object.
    EXPECT_EQ(holder->GetComponents<engine::AudioSource>().size(), 2u);

    second->clip = engine::AudioClip{"step", 0.5f};
    second->Play();
    EXPECT_NE(helper->GetAudioSource(), second);  // both play: a third
    EXPECT_EQ(TaskHelper::sourceList.size(), 3u);

    world.StepFrames(60);  // the half-second clip has ended; the looping one plays on
    EXPECT_FALSE(second->isPlaying());
    EXPECT_TRUE(first->isPlaying());
    // The third source is idle too, since it was never played, so this checks the order of the
    // search and not just that an idle source is found.
    EXPECT_EQ(helper->GetAudioSource(), second);  // the first idle one in list order
    EXPECT_EQ(TaskHelper::sourceList.size(), 3u);
}

TEST(AudioSource, PlayWhenCreatedAndLooping) {
    engine::test::World world;
    auto* object = engine::SceneObject::Create("Speaker");
    // Inactive while it is set up, so the clip and loop flag are in place when activation starts
    // playback without a call to Play.
    object->SetActive(false);
    auto* source = object->AddComponent<engine::AudioSource>();
    source->clip = engine::AudioClip{"bgm", 1};
    source->loop = true;
    object->SetActive(true);
    EXPECT_TRUE(source->isPlaying());
    world.StepFrames(150);
    EXPECT_TRUE(source->isPlaying());
    // The 150 frames outlast the one-second clip, so the position must have wrapped round to stay
    // below its length.
    EXPECT_LT(source->time(), 1.0f);
    // Clearing the flag in mid-play lets the current round finish, and playback then ends by
    // itself.
    source->loop = false;
    world.StepFrames(70);
    EXPECT_FALSE(source->isPlaying());
    source->Play();
    source->Pause();
    EXPECT_FALSE(source->isPlaying());
    source->UnPause();
    EXPECT_TRUE(source->isPlaying());
    object->SetActive(false);
    EXPECT_FALSE(source->isPlaying());
}

TEST(NearInvoke, FiresOnceAfterASecondWithinOneUnit) {
    engine::test::World world;
    auto* mover = engine::SceneObject::Create("Mover");
    auto* target = engine::SceneObject::Create("Target");
    // The distance is the square root of 0.25 + 0.25, about 0.71, so only the delay holds the
    // action back.
    target->transform()->SetPosition({0.5f, 0, 0.5f});  // within one unit of the mover
    auto* near = mover->AddComponent<NearInvoke>();
    int calls = 0;
    near->onNearInvoke = [&] { ++calls; };
    near->SetTarget(target->transform());
    EXPECT_EQ(near->Target(), target->transform());
    world.StepFrames(4, 0.2f);
    EXPECT_EQ(calls, 0);  // 0.8 s: too early
    world.Step(0.2f);     // 1.0 s after the target was set: this frame fires
    EXPECT_EQ(calls, 1);
    // Firing clears the target, which is why the next 20 s of frames bring no second call.
    EXPECT_EQ(near->Target(), nullptr);
    world.StepFrames(100, 0.2f);
    EXPECT_EQ(calls, 1);
}

// The action may destroy the object it sits on.
TEST(NearInvoke, ActionMayDestroyItsObject) {
    engine::test::World world;
    auto* mover = engine::SceneObject::Create("mover");
    auto* target = engine::SceneObject::Create("target");
    auto* near = mover->AddComponent<NearInvoke>();
    // The handle turns false when the object is destroyed, so it can be tested afterwards, when
    // `mover` and `near` no longer point to anything.
    const engine::Handle<engine::SceneObject> watched(mover);
    // This destroys the component, and the stored action with it, while that action is still being
    // called. NearInvoke must therefore not touch its members after the call.
    near->onNearInvoke = [mover] { engine::DestroyImmediate(mover); };
    near->SetTarget(target->transform());
    world.StepFrames(80);
    EXPECT_FALSE(watched);
}

TEST(NearInvoke, WaitsForTheTargetAndForgetsOnEnable) {
    engine::test::World world;
    auto* mover = engine::SceneObject::Create("Mover");
    auto* target = engine::SceneObject::Create("Target");
    target->transform()->SetPosition({3, 0, 0});
    auto* near = mover->AddComponent<NearInvoke>();
    int calls = 0;
    near->onNearInvoke = [&] { ++calls; };
    near->SetTarget(target->transform());
    // Long enough for the one-second delay to run out, leaving distance as the only thing in the
    // way. That is why a single step is enough once the target moves closer.
    world.StepFrames(120);
    EXPECT_EQ(calls, 0);                          // too far
    target->transform()->SetPosition({1, 0, 0});  // exactly one unit: near enough
    world.Step();
    EXPECT_EQ(calls, 1);

    near->onNearInvoke = [&] { ++calls; };
    // Armed with the target still in range, so the action would fire within the 120 frames below
    // if switching the component off and on did not clear it.
    near->SetTarget(target->transform());
    near->SetEnabled(false);
    near->SetEnabled(true);  // enabling disarms and clears
    EXPECT_EQ(near->Target(), nullptr);
    EXPECT_FALSE(near->onNearInvoke);
    world.StepFrames(120);
    EXPECT_EQ(calls, 1);

    // A destroyed target is never approached.
    near->onNearInvoke = [&] { ++calls; };
    near->SetTarget(target->transform());
    // The target was in range when armed, so without a check for its destruction the component
    // would use a dead transform once the delay ended.
    engine::DestroyImmediate(target);
    world.StepFrames(120);
    EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace keel
