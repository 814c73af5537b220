// Frame tasks: when they resume, child tasks, ownership and errors.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/FrameTask.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/test/World.h"

namespace keel::engine {
namespace {

// Coroutines started on this component note how far they got together with the frame number, and
// the tests compare these notes after stepping the world. StartTask runs a task up to its first
// wait at once; after that, world steps resume it. Tasks end by finishing, by an error, by
// StopTask, or when their component is destroyed or its object deactivated.
struct Host : Component {
    std::vector<std::string> trace;
    void Mark(const std::string& what) {
        trace.push_back(what + "@" + std::to_string(Time::frameCount()));
    }
};

class Tasks : public ::testing::Test {
protected:
    test::World world;
    // Not owned here: the scene object holds the component, and the pointer is of no use once a
    // test destroys it.
    Host* host = nullptr;
    void SetUp() override { host = SceneObject::Create("host")->AddComponent<Host>(); }
};

TEST_F(Tasks, RunsAtOnceThenOncePerFrame) {
    // State is passed as parameters, which are kept in the coroutine's frame. Captures would live
    // in the lambda object, which is gone after this statement while the task is still waiting.
    host->StartTask([](Host* h) -> FrameTask {
        h->Mark("start");
        co_await NextFrame{};
        h->Mark("next");
        co_await NextFrame{};
        h->Mark("end");
    }(host));
    EXPECT_EQ(host->trace, (std::vector<std::string>{"start@0"}));
    world.StepFrames(3);
    // The counter is still 0 during the first step, so "start" and "next" share a number although
    // a wait lies between them.
    EXPECT_EQ(host->trace, (std::vector<std::string>{"start@0", "next@0", "end@1"}));
}

TEST_F(Tasks, WaitUntilChecksAtOnceThenEachFrame) {
    int checks = 0;
    bool open = true;
    host->StartTask([](Host* h, int& n, bool& flag) -> FrameTask {
        // Capturing by reference works here because the names are the coroutine's own parameters,
        // which stay in place while it waits.
        co_await WaitUntil{[&] {
            ++n;
            return flag;
        }};
        h->Mark("passed");
    }(host, checks, open));
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(host->trace, (std::vector<std::string>{"passed@0"}))
        << "a true predicate does not wait";

    open = false;
    checks = 0;
    host->StartTask([](Host* h, int& n, bool& flag) -> FrameTask {
        co_await WaitUntil{[&] {
            ++n;
            return flag;
        }};
        h->Mark("later");
    }(host, checks, open));
    world.StepFrames(3);
    // One check at the start and one in each of three frames make 4.
    EXPECT_EQ(checks, 4);
    open = true;
    world.Step();
    // Frames 0 to 2 found the flag false; the fourth step is frame 3.
    EXPECT_EQ(host->trace.back(), "later@3");
}

TEST_F(Tasks, ChildEndResumesParentInTheSameFrame) {
    auto child = [](Host* h) -> FrameTask {
        h->Mark("child");
        co_await NextFrame{};
        h->Mark("child-end");
    };
    host->StartTask([](Host* h, auto makeChild) -> FrameTask {
        h->Mark("parent");
        // The child runs to its own first wait before the parent is suspended, hence "child@0"
        // without a step.
        co_await makeChild(h);
        h->Mark("parent-after");
    }(host, child));
    EXPECT_EQ(host->trace, (std::vector<std::string>{"parent@0", "child@0"}));
    world.StepFrames(2);
    EXPECT_EQ(host->trace,
              (std::vector<std::string>{"parent@0", "child@0", "child-end@0", "parent-after@0"}));
}

TEST_F(Tasks, ChildErrorReachesParent) {
    host->StartTask([](Host* h) -> FrameTask {
        try {
            co_await [](Host*) -> FrameTask {
                co_await NextFrame{};
                // Thrown after a wait, so the error has to travel from a resumed child into the
                // parent's try block.
                throw std::runtime_error("child failed");
            }(h);
        } catch (const std::exception& e) {
            h->Mark(e.what());
        }
    }(host));
    world.StepFrames(2);
    EXPECT_EQ(host->trace, (std::vector<std::string>{"child failed@0"}));
}

TEST_F(Tasks, UncaughtErrorIsLoggedAndEndsTheTask) {
    host->StartTask([](Host* h) -> FrameTask {
        co_await NextFrame{};
        throw std::runtime_error("task failed");
        h->Mark("never");
    }(host));
    world.StepFrames(3);
    EXPECT_TRUE(world.log().Contains(LogLevel::Error, "task failed"));
    EXPECT_TRUE(host->trace.empty());
    // A failed task is also removed from the engine, not just left unresumed.
    EXPECT_EQ(world.engine().taskCount(), 0u);
}

TEST_F(Tasks, EndWithTheirComponent) {
    struct Flag {
        bool resumed = false;
    } flag;
    // Setting the flag takes two resumptions, so a single one would not show.
    auto loop = [](Flag& f) -> FrameTask {
        co_await NextFrame{};
        co_await NextFrame{};
        f.resumed = true;
    };
    host->StartTask(loop(flag));
    Destroy(host);
    world.StepFrames(3);
    EXPECT_FALSE(flag.resumed) << "a task of a destroyed component is never resumed";

    auto* other = SceneObject::Create("other")->AddComponent<Host>();
    other->StartTask(loop(flag));
    other->sceneObject()->SetActive(false);
    world.StepFrames(3);
    EXPECT_FALSE(flag.resumed) << "deactivating the object ends its tasks";
    EXPECT_EQ(world.engine().taskCount(), 0u);
}

TEST_F(Tasks, StopTaskAndPollables) {
    struct Request {
        bool done = false;
        bool isDone() const { return done; }
    } request;
    bool finished = false;
    TaskId id = host->StartTask([](Request& r, bool& f) -> FrameTask {
        // A type with an isDone method can be awaited directly. It is held by reference, so the
        // request must outlive the task.
        co_await r;
        f = true;
    }(request, finished));
    world.StepFrames(2);
    EXPECT_FALSE(finished);
    request.done = true;
    world.Step();
    EXPECT_TRUE(finished);

    bool stopped = true;
    // Starts true and turns false only if the task gets past both waits.
    id = host->StartTask([](bool& s) -> FrameTask {
        co_await NextFrame{};
        co_await NextFrame{};
        s = false;
    }(stopped));
    host->StopTask(id);
    world.StepFrames(3);
    EXPECT_TRUE(stopped);
}

// Closures built inside the co_await expression, alive while the task waits and released once
// whether the task finishes or is dropped mid-wait.
TEST_F(Tasks, TemporariesOfAWaitAreReleasedOnce) {
    auto counter = std::make_shared<int>(0);
    auto waitFor = [](std::shared_ptr<int> c) -> FrameTask {
        // The predicate holds its own copy of the pointer, so use_count shows whether the wait was
        // released.
        co_await WaitUntil{[c] { return *c > 0; }};
    };
    auto child = [](std::function<void()> f) -> FrameTask {
        co_await NextFrame{};
        f();
    };
    // The closure handed to the child raises the counter one frame later, which also satisfies the
    // predicate of waitFor, so both tasks finish.
    auto parent = [child](std::shared_ptr<int> c) -> FrameTask { co_await child([c] { ++*c; }); };
    host->StartTask(waitFor(counter));
    host->StartTask(parent(counter));
    world.StepFrames(3);
    EXPECT_EQ(*counter, 1);
    EXPECT_EQ(counter.use_count(), 1) << "finished tasks hold nothing";

    *counter = 0;
    // With the counter back at 0 and no frame run, both tasks are still waiting when the component
    // is destroyed.
    host->StartTask(waitFor(counter));
    host->StartTask(parent(counter));
    DestroyImmediate(host);
    world.Step();
    EXPECT_EQ(counter.use_count(), 1) << "dropped tasks release what their waits held, once";
}

TEST_F(Tasks, WaitingOutsideTheEngineIsAnError) {
    auto task = []() -> FrameTask { co_await NextFrame{}; }();
    // The body does not start until it is resumed. Its first wait then fails because no engine is
    // driving it, and the error is stored in the task, not thrown from here.
    task.coroutine().resume();
    ASSERT_TRUE(task.done());
    EXPECT_NE(task.error(), nullptr);
}

}  // namespace
}  // namespace keel::engine
