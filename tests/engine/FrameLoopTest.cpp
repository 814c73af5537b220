// The frame loop's order of hooks, fixed steps and time, as components observe them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/Component.h"
#include "engine/Engine.h"
#include "engine/FrameWake.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/test/World.h"

namespace keel::engine {
namespace {

// Recorder components append their tag and hook name to one shared list, and the tests step a
// World by hand and compare that list with the expected order. Awake and OnEnable arrive inside
// AddComponent or on activation, Start on the first frame, and fixed steps from the second frame
// on. Tests clear the list between phases so that each comparison sees one phase. The last test
// uses the engine's real-time loop instead, with a second thread that wakes it.
std::vector<std::string> calls;

class Recorder : public Component {
public:
    // AddComponent passes its arguments on to this constructor, so a test with several recorders
    // can tell them apart by tag.
    explicit Recorder(std::string name = "r") : tag(std::move(name)) {}
    void Awake() override { calls.push_back(tag + ".Awake"); }
    void OnEnable() override { calls.push_back(tag + ".OnEnable"); }
    void Start() override { calls.push_back(tag + ".Start"); }
    void Update() override { calls.push_back(tag + ".Update"); }
    void FixedUpdate() override { calls.push_back(tag + ".FixedUpdate"); }
    void LateUpdate() override { calls.push_back(tag + ".LateUpdate"); }
    void OnDisable() override { calls.push_back(tag + ".OnDisable"); }
    void OnDestroy() override { calls.push_back(tag + ".OnDestroy"); }
    std::string tag;
};

class FrameLoop : public ::testing::Test {
protected:
    // The list outlives each test, and a world that ends destroys its objects with their hooks, so
    // entries from the previous test can still be in it.
    void SetUp() override { calls.clear(); }
    test::World world;
};

TEST_F(FrameLoop, HooksRunInFrameOrder) {
    auto* object = SceneObject::Create("a");
    object->AddComponent<Recorder>();
    EXPECT_EQ(calls, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
    calls.clear();
    world.Step(0.02f);
    EXPECT_EQ(calls, (std::vector<std::string>{"r.Start", "r.Update", "r.LateUpdate"}))
        << "a component's first fixed step comes after its first-frame hook";
    calls.clear();
    world.Step(0.02f);
    EXPECT_EQ(calls, (std::vector<std::string>{"r.FixedUpdate", "r.Update", "r.LateUpdate"}));
}

TEST_F(FrameLoop, FixedStepsFollowScaledTime) {
    SceneObject::Create("a")->AddComponent<Recorder>();
    world.Step(0.001f);
    struct Case {
        float dt;
        float scale;
        int fixedSteps;
    };
    // 0.001 carried in from the first frame; steps of 0.02 s.
    for (const Case& c :
         {Case{0.05f, 1, 2}, Case{0.01f, 1, 1}, Case{0.1f, 0, 0}, Case{0.1f, 0.5f, 2}}) {
        Time::SetTimeScale(c.scale);
        calls.clear();
        world.Step(c.dt);
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "r.FixedUpdate"), c.fixedSteps)
            << "dt " << c.dt << " scale " << c.scale;
        EXPECT_FLOAT_EQ(Time::deltaTime(), c.dt * c.scale);
        EXPECT_FLOAT_EQ(Time::unscaledDeltaTime(), c.dt);
    }
}

TEST_F(FrameLoop, TimeValuesAdvance) {
    // Real time here is the sum of the unscaled steps passed in, not the wall clock: 3 frames of
    // 0.5 make 1.5, and the later step of 1 makes 2.5.
    world.StepFrames(3, 0.5f);
    EXPECT_EQ(Time::frameCount(), 3);
    EXPECT_DOUBLE_EQ(Time::time(), 1.5);
    EXPECT_FLOAT_EQ(Time::realtimeSinceStartup(), 1.5f);
    Time::SetTimeScale(0);
    world.Step(1);
    EXPECT_DOUBLE_EQ(Time::time(), 1.5) << "scaled time stands still at scale 0";
    EXPECT_FLOAT_EQ(Time::realtimeSinceStartup(), 2.5f) << "real time does not";
}

TEST_F(FrameLoop, InactiveObjectsGetNoHooksUntilActivated) {
    auto* object = SceneObject::Create("a");
    object->SetActive(false);
    auto* r = object->AddComponent<Recorder>();
    world.Step();
    EXPECT_TRUE(calls.empty());
    object->SetActive(true);
    EXPECT_EQ(calls, (std::vector<std::string>{"r.Awake", "r.OnEnable"}));
    calls.clear();
    // Disabled before its first frame, so the empty list after the next step also shows that Start
    // is held back.
    r->SetEnabled(false);
    EXPECT_EQ(calls, (std::vector<std::string>{"r.OnDisable"}));
    calls.clear();
    world.Step();
    EXPECT_TRUE(calls.empty()) << "a disabled component gets no per-frame hooks";
}

TEST_F(FrameLoop, ExceptionInHookIsLoggedAndTheFrameGoesOn) {
    struct Throws : Component {
        void Update() override { throw std::runtime_error("boom"); }
    };
    SceneObject::Create("a")->AddComponent<Throws>();
    SceneObject::Create("b")->AddComponent<Recorder>("b");
    world.Step();
    EXPECT_TRUE(world.log().Contains(LogLevel::Error, "boom"));
    EXPECT_NE(std::find(calls.begin(), calls.end(), "b.Update"), calls.end());
}

// Every hook's escaping exception is logged under the hook's name, and the next component still
// gets that hook.
TEST_F(FrameLoop, ExceptionInEveryHookIsLoggedUnderItsName) {
    // The overrides replace Recorder's without calling them, so a Thrower records nothing and the
    // entries in the list come from "b" alone.
    class Thrower : public Recorder {
    public:
        explicit Thrower(std::string hook) : Recorder("t"), failing(std::move(hook)) {}
        void Awake() override { Fail("Awake"); }
        void OnEnable() override { Fail("OnEnable"); }
        void Start() override { Fail("Start"); }
        void FixedUpdate() override { Fail("FixedUpdate"); }
        void Update() override { Fail("Update"); }
        void LateUpdate() override { Fail("LateUpdate"); }
        void OnDisable() override { Fail("OnDisable"); }
        void OnDestroy() override { Fail("OnDestroy"); }

    private:
        void Fail(const std::string& hook) {
            if (hook == failing) throw std::runtime_error("boom in " + hook);
        }
        std::string failing;
    };
    for (const char* hook : {"Awake", "OnEnable", "Start", "FixedUpdate", "Update", "LateUpdate",
                             "OnDisable", "OnDestroy"}) {
        SCOPED_TRACE(hook);
        test::World w;
        calls.clear();
        auto* object = SceneObject::Create("a");
        // Awake and OnEnable run during this call, so their exceptions must be caught inside it
        // for the test to go on.
        auto* thrower = object->AddComponent<Thrower>(hook);
        object->AddComponent<Recorder>("b");
        w.StepFrames(2, Time::fixedDeltaTime());  // fixed steps begin once started
        // This brings the thrower's OnDisable; the one for "b", which is never disabled by hand,
        // comes from destroying the object.
        thrower->SetEnabled(false);
        DestroyImmediate(object);
        EXPECT_TRUE(w.log().Contains(LogLevel::Error,
                                     std::string("exception in ") + hook + ": boom in " + hook))
            << w.log().Dump();
        EXPECT_NE(std::find(calls.begin(), calls.end(), std::string("b.") + hook), calls.end());
    }
}

TEST_F(FrameLoop, ComponentAddedDuringUpdateStartsNextFrame) {
    struct Spawner : Component {
        void Update() override {
            if (!spawned) sceneObject()->AddComponent<Recorder>("late");
            spawned = true;
        }
        // Without this flag the second frame would add another recorder, and its Awake and
        // OnEnable would spoil the expected list.
        bool spawned = false;
    };
    SceneObject::Create("a")->AddComponent<Spawner>();
    world.Step();
    EXPECT_EQ(calls, (std::vector<std::string>{"late.Awake", "late.OnEnable"}));
    calls.clear();
    world.Step();
    EXPECT_EQ(calls, (std::vector<std::string>{"late.Start", "late.Update", "late.LateUpdate"}));
}

// A thread that finished what a frame task waits for wakes the real-time loop: the next frame
// comes at once, not at the next tick (here two seconds away).
TEST(FrameWake, AWakeStartsTheNextFrameBeforeItsTick) {
    test::World world;
    using Clock = std::chrono::steady_clock;
    std::vector<Clock::time_point> frames;
    std::thread waker;
    world.engine().Run(1, [&] {
        frames.push_back(Clock::now());
        if (frames.size() == 1)
            waker = std::thread([] {
                // The pause lets the loop finish its first frame and begin waiting, so the wake
                // arrives in the middle of the wait.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                WakeFrameLoop();
            });
        // True keeps the loop going: the first frame returns true, the second false, which ends
        // Run.
        return frames.size() < 2;
    });
    // Joined ahead of the assertion, because ASSERT_EQ returns on failure and destroying a thread
    // that is still joinable terminates the program.
    waker.join();
    ASSERT_EQ(frames.size(), 2u);
    // The bound sits far above the 20 ms pause, to allow for a slow machine, and far below the
    // wait for the tick.
    EXPECT_LT(frames[1] - frames[0], std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace keel::engine
