// The tween engine's records and manager: cycles, loops, callbacks and removal, on real frames.
#include <gtest/gtest.h>

#include <vector>

#include "anim/Tween.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/test/World.h"

namespace keel::MyTween {
namespace {

using engine::test::World;

// A float record from `from` to `to` whose lerp writes into `value` (and counts its calls).
struct Probe {
    float value = -1;
    float lastFraction = 0;
    int lerps = 0, starts = 0, completions = 0;
    std::vector<float> steps;  // update callback arguments
    std::shared_ptr<TweenState> state;

    Probe(float from, float to, float duration, bool ignoreTimeScale = false) {
        state = TweenState::Create(from, to, duration, engine::Time::realtimeSinceStartup(),
                                   ignoreTimeScale);
        state
            ->SetLerp([this](TweenState& s) {
                ++lerps;
                lastFraction = s.CurTime / s.TweenTime;
                value = Ease::Smooth(std::get<float>(s.StartState), std::get<float>(s.EndState),
                                     lastFraction, s.easeType);
            })
            .OnStart([this] { ++starts; })
            .OnUpdate([this](float dt) { steps.push_back(dt); })
            .OnComplet([this] { ++completions; });
    }
    bool live() const {
        for (auto& s : Tween::Instance()->liveStates()) {
            if (s == state) return true;
        }
        return false;
    }
};

TEST(TweenEngine, NewRecordHasTheDocumentedDefaults) {
    World world;
    auto s = TweenState::Create(1.0f, 2.0f, 0.5f, 3.0f, true);
    EXPECT_EQ(s->LoopType, LoopType::Once);
    EXPECT_EQ(s->Loop, 1u);
    EXPECT_EQ(s->CurTime, 0.0f);
    EXPECT_EQ(s->TweenTime, 0.5f);
    EXPECT_EQ(s->StartTime, 3.0f);
    EXPECT_TRUE(s->IgnoreTimeScale);
    EXPECT_EQ(s->easeType, Ease::EaseType::Liner);
    ASSERT_EQ(Tween::Instance()->liveStates().size(), 1u);
    EXPECT_EQ(Tween::Instance()->sceneObject()->name(), "Tween");
    // Fluent setters return the same record.
    EXPECT_EQ(&s->SetEaseType(Ease::EaseType::QuadIn).SetLoop(4, LoopType::PingPong), s.get());
    EXPECT_EQ(s->Loop, 4u);
    EXPECT_EQ(s->LoopType, LoopType::PingPong);
}

TEST(TweenEngine, PingPongThreeLoopsRunsThereBackAndThereAgain) {
    World world;
    Probe p(0, 1, 1);
    p.state->SetLoop(3, LoopType::PingPong);
    std::vector<float> values;
    for (int frame = 0; frame < 12; ++frame) {
        world.Step(0.25f);
        values.push_back(p.value);
    }
    const std::vector<float> expected = {0.25f, 0.5f, 0.75f, 1.0f, 0.75f, 0.5f,
                                         0.25f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    EXPECT_EQ(values, expected);
    EXPECT_EQ(p.starts, 3);
    EXPECT_EQ(p.completions, 1);
    EXPECT_FALSE(p.live());
    // The exchange happens at the end of the last cycle too.
    EXPECT_EQ(std::get<float>(p.state->StartState), 1.0f);
    world.StepFrames(4, 0.25f);
    EXPECT_EQ(p.lerps, 12);
    EXPECT_EQ(p.completions, 1);
}

TEST(TweenEngine, OnceLoopsRestartFromTheStartAndTheLastFractionIsNotClamped) {
    World world;
    Probe p(10, 20, 1);
    p.state->SetLoop(2, LoopType::Once);
    world.StepFrames(4, 0.3f);  // cycle 1 ends at 1.2
    EXPECT_FLOAT_EQ(p.lastFraction, 1.2f);
    EXPECT_FLOAT_EQ(p.value, 22.0f);
    EXPECT_EQ(p.state->Loop, 1u);
    EXPECT_EQ(p.state->CurTime, 0.0f);
    world.Step(0.3f);
    EXPECT_FLOAT_EQ(p.value, 13.0f);  // from the start again
    world.StepFrames(3, 0.3f);
    EXPECT_EQ(p.completions, 1);
    EXPECT_EQ(p.starts, 2);
}

TEST(TweenEngine, EndlessLoopStopsThroughRemoveTweenState) {
    World world;
    Probe p(0, 1, 0.5f);
    p.state->SetLoop(0, LoopType::Once);
    world.StepFrames(40, 0.1f);  // eight cycles
    EXPECT_EQ(p.starts, 8);
    EXPECT_EQ(p.completions, 0);
    EXPECT_TRUE(p.live());

    Tween::Instance()->RemoveTweenState(p.state);
    EXPECT_TRUE(p.live());  // still live until the removal pass
    const int lerps = p.lerps;
    world.Step(0.1f);
    EXPECT_EQ(p.lerps, lerps + 1);  // advanced in that frame, then completed
    EXPECT_EQ(p.completions, 1);
    EXPECT_FALSE(p.live());
    world.StepFrames(5, 0.1f);
    EXPECT_EQ(p.lerps, lerps + 1);
    EXPECT_EQ(p.completions, 1);
}

// On real time each cycle restarts its clock, so the second cycle runs its full length.
TEST(TweenEngine, IgnoringTheTimeScaleEveryCycleRunsItsFullLength) {
    World world;
    Probe p(0, 1, 1, true);
    p.state->SetLoop(2, LoopType::Once);
    world.StepFrames(4, 0.25f);  // the first cycle ends
    EXPECT_EQ(p.starts, 1);
    world.Step(0.25f);
    EXPECT_FLOAT_EQ(p.value, 0.25f);
    EXPECT_TRUE(p.live());
    world.StepFrames(2, 0.25f);
    EXPECT_TRUE(p.live());
    world.Step(0.25f);
    EXPECT_EQ(p.starts, 2);
    EXPECT_EQ(p.completions, 1);
}

// A start callback that moves the clock is seen by the advance that follows it.
TEST(TweenEngine, StartCallbackMayMoveTheClock) {
    World world;
    Probe p(0, 1, 1);
    p.state->OnStart([&p] {
        ++p.starts;
        p.state->CurTime = 0.5f;
    });
    world.Step(0.125f);
    EXPECT_FLOAT_EQ(p.lastFraction, 0.625f);
    ASSERT_EQ(p.steps.size(), 1u);
    EXPECT_FLOAT_EQ(p.steps[0], 0.125f);
    EXPECT_EQ(p.starts, 1);
}

// The manager lives in the scene: a scene load ends it, and its records go without callbacks.
TEST(TweenEngine, ASceneLoadDropsTheManagerAndItsRecords) {
    World world;
    engine::SceneManager::SetBuildList({{"first", {}}, {"second", {}}});
    engine::SceneManager::LoadSceneNow(0);
    Probe p(0, 1, 1);
    const engine::Handle<Tween> old(Tween::Instance());
    world.Step(0.1f);
    engine::SceneManager::LoadScene(1);
    world.Step(0.1f);  // the load happens at the end of this frame
    EXPECT_FALSE(old);
    EXPECT_TRUE(Tween::Instance()->liveStates().empty());
    const int lerps = p.lerps;
    world.StepFrames(20, 0.1f);
    EXPECT_EQ(p.lerps, lerps);
    EXPECT_EQ(p.completions, 0);
}

// An object that starts a tween when it is destroyed, destroyed by a scene load after the
// manager itself went: the new manager is made in the scene being unloaded and goes with it, and
// the next scene starts with a fresh one (before, making it crashed on the missing scene).
struct TweensWhenDestroyed : engine::Component {
    void OnDestroy() override {
        TweenState::Create(0.0f, 1.0f, 1, engine::Time::realtimeSinceStartup(), false)
            ->SetLerp([](TweenState&) {});
    }
};

TEST(TweenEngine, ATweenStartedByADestructionDuringASceneLoad) {
    World world;
    engine::SceneManager::SetBuildList({{"first", {}}, {"second", {}}});
    engine::SceneManager::LoadSceneNow(0);
    engine::SceneObject::Create("fades out")->AddComponent<TweensWhenDestroyed>();
    Probe p(0, 1, 1);  // the manager comes after the object, so it is destroyed first
    world.Step(0.1f);
    engine::SceneManager::LoadScene(1);
    world.Step(0.1f);
    EXPECT_EQ(engine::SceneObject::Find("Tween"), nullptr);
    EXPECT_TRUE(Tween::Instance()->liveStates().empty());
    world.Step(0.1f);
    EXPECT_EQ(p.completions, 0);
}

TEST(TweenEngine, RemovalTwiceInOneFrameAndRemovalOfADeadRecord) {
    World world;
    Probe p(0, 1, 10);
    Tween::Instance()->RemoveTweenState(p.state);
    Tween::Instance()->RemoveTweenState(p.state);
    world.Step(0.1f);
    EXPECT_EQ(p.completions, 1);
    Tween::Instance()->RemoveTweenState(p.state);  // no longer live: ignored
    EXPECT_EQ(Tween::Instance()->pendingRemovals(), 0u);
    world.Step(0.1f);
    EXPECT_EQ(p.completions, 1);
    Tween::Instance()->RemoveTweenState(static_cast<TweenState*>(nullptr));
}

TEST(TweenEngine, TimeScaleZeroHoldsScaledTweensButNotRealTimeOnes) {
    World world;
    Probe scaled(0, 1, 1, false);
    Probe real(0, 1, 1, true);
    engine::Time::SetTimeScale(0);
    world.StepFrames(5, 0.1f);
    EXPECT_EQ(scaled.state->CurTime, 0.0f);
    EXPECT_EQ(scaled.value, 0.0f);
    EXPECT_NEAR(real.value, 0.5f, 1e-5);
    world.StepFrames(5, 0.1f);
    EXPECT_EQ(real.completions, 1);
    EXPECT_EQ(scaled.completions, 0);
    engine::Time::SetTimeScale(1);
    world.StepFrames(10, 0.1f);
    EXPECT_EQ(scaled.completions, 1);
}

TEST(TweenEngine, FirstUpdateCallbackReceivesTheFirstStep) {
    World world;
    Probe scaled(0, 1, 5, false);
    Probe real(0, 1, 5, true);
    world.clock().Advance(0.5);  // real time passes before the first frame
    world.Step(0.1f);
    ASSERT_EQ(scaled.steps.size(), 1u);
    EXPECT_FLOAT_EQ(scaled.steps[0], 0.1f);
    ASSERT_EQ(real.steps.size(), 1u);
    EXPECT_NEAR(real.steps[0], 0.6f, 1e-5);
    world.Step(0.2f);
    EXPECT_FLOAT_EQ(scaled.steps[1], 0.2f);
    EXPECT_NEAR(real.steps[1], 0.2f, 1e-5);
}

TEST(TweenEngine, CompletionRunsAfterEveryRecordWasAdvanced) {
    World world;
    std::vector<std::string> order;
    auto first = TweenState::Create(0.0f, 1.0f, 0.1f, 0, false);
    first->SetLerp([&](TweenState&) { order.push_back("lerp first"); }).OnComplet([&] {
        order.push_back("complete first");
    });
    auto second = TweenState::Create(0.0f, 1.0f, 1.0f, 0, false);
    second->SetLerp([&](TweenState&) { order.push_back("lerp second"); });
    world.Step(0.1f);
    EXPECT_EQ(order, (std::vector<std::string>{"lerp first", "lerp second", "complete first"}));
}

TEST(TweenEngine, TweenMadeByACompletionCallbackStartsNextFrame) {
    World world;
    std::shared_ptr<TweenState> follow;
    int followLerps = 0;
    auto first = TweenState::Create(0.0f, 1.0f, 0.1f, 0, false);
    first->SetLerp([](TweenState&) {}).OnComplet([&] {
        follow = TweenState::Create(0.0f, 1.0f, 1.0f, 0, false);
        follow->SetLerp([&](TweenState&) { ++followLerps; });
    });
    world.Step(0.1f);
    ASSERT_TRUE(follow);
    EXPECT_EQ(followLerps, 0);
    EXPECT_EQ(Tween::Instance()->liveStates().size(), 1u);
    world.Step(0.1f);
    EXPECT_EQ(followLerps, 1);
}

TEST(TweenEngine, ThrowingCallbackIsLoggedAndOthersStillRun) {
    World world;
    auto bad = TweenState::Create(0.0f, 1.0f, 1.0f, 0, false);
    bad->SetLerp([](TweenState&) { throw std::runtime_error("lerp broke"); });
    Probe good(0, 1, 1);
    world.Step(0.5f);
    EXPECT_FLOAT_EQ(good.value, 0.5f);
    EXPECT_TRUE(world.log().Contains(engine::LogLevel::Error, "lerp broke"));
}

TEST(TweenEngine, DestroyingTheManagerDropsRecordsWithoutCallbacks) {
    World world;
    Probe p(0, 1, 1);
    Tween* old = Tween::Instance();
    engine::Destroy(old->sceneObject());
    world.Step(0.1f);
    EXPECT_EQ(p.completions, 0);
    Tween* fresh = Tween::Instance();
    EXPECT_TRUE(fresh->liveStates().empty());
    const int lerps = p.lerps;
    world.StepFrames(20, 0.1f);
    EXPECT_EQ(p.lerps, lerps);
    EXPECT_EQ(p.completions, 0);
}

}  // namespace
}  // namespace keel::MyTween
