// The engine's tween package: values, eases, loops, pause, kills and callbacks during a pass.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Handle.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/test/World.h"
#include "engine/tween/Tweener.h"
#include "support/NearExpect.h"

namespace keel::engine {
namespace {

using keel::test::ExpectNear;
using test::World;

// The start value comes from the getter, so the tween covers 10 to 20 and stands at 15 after half
// its second. Eleven frames run but ten updates are counted: the tween ends on the tenth, and the
// eleventh no longer reaches it.
TEST(TweenPackage, ValueTweenRunsFromTheGetterToTheEndWithCallbacks) {
    World world;
    double value = 10;
    int updates = 0, completions = 0;
    auto tween = Tweens::To<double>([&] { return value; }, [&](double v) { value = v; }, 20.0, 1);
    tween->SetEase(TweenEase::Linear).OnUpdate([&] { ++updates; }).OnComplete([&] {
        ++completions;
    });
    EXPECT_EQ(tween->ease(), TweenEase::Linear);
    world.StepFrames(5, 0.1f);
    EXPECT_NEAR(value, 15.0, 1e-5);
    world.StepFrames(6, 0.1f);
    EXPECT_EQ(value, 20.0);
    EXPECT_EQ(updates, 10);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(tween->isActive());
    EXPECT_TRUE(tween->isComplete());
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

TEST(TweenPackage, DefaultEaseIsOutQuadAndLongsRound) {
    World world;
    int64_t shown = 0;
    auto tween = Tweens::To<int64_t>([] { return int64_t{1200}; }, [&](int64_t v) { shown = v; },
                                     int64_t{1500}, 1);
    EXPECT_EQ(tween->ease(), kDefaultTweenEase);
    world.Step(0.5f);
    // Out-quad at half time is 1 - 0.5 * 0.5 = 0.75 of the way.
    EXPECT_EQ(shown, 1200 + 225);  // 300 * 0.75
    world.Step(0.5f);
    EXPECT_EQ(shown, 1500);
}

TEST(TweenPackage, LoopsRestartOrGoBackAndForth) {
    struct Case {
        TweenLoop kind;
        int loops;
        std::vector<float> expected;  // after each 0.5 s frame over a 1 s tween from 0 to 1
    };
    // A two-cycle restart shows 0 at 1.0 s, because the seam belongs to the new cycle, but 1 at
    // 2.0 s, because no cycle follows. A yoyo has no jump at its seams, since both sides meet at
    // the same value. Three yoyo cycles run up, down and up, and so finish at 1. A count of -1
    // goes on without end.
    const Case cases[] = {
        {TweenLoop::Restart,
         2,
         {0.5f, 0, 0.5f, 1, 1}},  // a frame on the seam starts the next cycle
        {TweenLoop::Yoyo, 3, {0.5f, 1, 0.5f, 0, 0.5f, 1, 1}},
        {TweenLoop::Yoyo, -1, {0.5f, 1, 0.5f, 0, 0.5f, 1, 0.5f, 0}},
    };
    for (const Case& c : cases) {
        // A world per case keeps the tweens apart; the endless one is still active when its case
        // finishes and ends with its world.
        World world;
        float value = 0;
        auto tween = Tweens::To<float>([] { return 0.0f; }, [&](float v) { value = v; }, 1.0f, 1);
        tween->SetLoops(c.loops, c.kind).SetEase(TweenEase::Linear);
        std::vector<float> seen;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            world.Step(0.5f);
            seen.push_back(value);
        }
        EXPECT_EQ(seen, c.expected) << c.loops;
        // Only the endless case may still be active after its listed frames.
        EXPECT_EQ(tween->isActive(), c.loops < 0);
    }
}

TEST(TweenPackage, PauseHoldsAndPlayResumes) {
    World world;
    float value = 0;
    auto tween = Tweens::To<float>([] { return 0.0f; }, [&](float v) { value = v; }, 1.0f, 1);
    tween->SetEase(TweenEase::Linear);
    world.Step(0.25f);
    tween->Pause();
    EXPECT_FALSE(tween->isPlaying());
    // Four frames of 0.25 s would be enough to finish the tween, so a value still at 0.25 shows
    // that paused time is not made up later. Steps of 0.25 are exact in binary, which allows the
    // exact comparison.
    world.StepFrames(4, 0.25f);
    EXPECT_EQ(value, 0.25f);
    tween->Play();
    world.Step(0.25f);
    EXPECT_EQ(value, 0.5f);
}

TEST(TweenPackage, KillByTargetAndByDestroyingIt) {
    World world;
    auto* a = SceneObject::Create("a");
    auto* b = SceneObject::Create("b");
    int completions = 0, kills = 0;
    auto ta = Tweens::LocalMoveX(a->transform(), 5, 1);
    ta->OnComplete([&] { ++completions; }).OnKill([&] { ++kills; });
    auto tb = Tweens::LocalMoveY(b->transform(), 5, 1);
    tb->OnComplete([&] { ++completions; });
    world.Step(0.1f);
    // The second argument asks for completion: the target takes its end value, then both the
    // complete and the kill callbacks have run by the time the call returns. The result is the
    // number of tweens killed.
    EXPECT_EQ(Tweens::Kill(a->transform(), true), 1);  // jumps to the end
    EXPECT_EQ(a->transform()->localPosition().x, 5.0f);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(kills, 1);
    Destroy(b);
    // Two seconds pass, twice the tween's length, so a tween that outlived its target would have
    // completed by now and raised the count.
    world.StepFrames(20, 0.1f);
    EXPECT_FALSE(tb->isActive());
    EXPECT_EQ(completions, 1);  // a destroyed target ends its tween without completion
}

// Callbacks that kill tweens while the runner is in a pass: the pass still reaches every other
// tween, a kill of everything kills everything, and no tween is freed while it runs (the tweens
// below are held by the runner only; an address-sanitizer build reports a freed one).
TEST(TweenPackage, CallbacksKillingTweensDuringAPass) {
    using Movers = Transform* const(&)[4];
    struct Case {
        const char* name;
        void (*wireFirst)(Tweener& first, Movers t);  // the first mover's tween
        bool killAll;                                 // Tweens::KillAll() before the frame
        float moved[4];                               // x of each mover after one 0.1 s frame
    };
    // Each tween moves x from 0 to 5 in one second, so 0.1 s is worth 0.5. An update callback runs
    // after its tween has written the value, which is why mover 0 shows 0.5 even when it kills
    // itself. Tweens killed before the pass reaches them stay at 0.
    const Case cases[] = {
        {"an update callback kills its own tween",
         [](Tweener& first, Movers t) { first.OnUpdate([a = t[0]] { Tweens::Kill(a); }); },
         false,
         {0.5f, 0.5f, 0.5f, 0.5f}},
        {"an update callback kills every tween",
         [](Tweener& first, Movers) { first.OnUpdate([] { Tweens::KillAll(); }); },
         false,
         {0.5f, 0, 0, 0}},
        {"a kill callback kills the next tween during a kill of all",
         [](Tweener& first, Movers t) { first.OnKill([b = t[1]] { Tweens::Kill(b); }); },
         true,
         {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        World world;
        Transform* t[4];
        for (int i = 0; i < 4; ++i) {
            t[i] = SceneObject::Create("mover " + std::to_string(i))->transform();
            auto tween = Tweens::LocalMoveX(t[i], 5, 1);
            tween->SetEase(TweenEase::Linear);
            if (i == 0) c.wireFirst(*tween, t);
        }
        if (c.killAll) Tweens::KillAll();
        world.Step(0.1f);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(t[i]->localPosition().x, c.moved[i], 1e-4f) << c.name << ", mover " << i;
        world.Step(0.1f);
        // Mover 0 is left out because its tween is dead after the first frame in all three cases.
        // The others either advance evenly, from 0.5 to 1, or stay at 0.
        for (int i = 1; i < 4; ++i) {
            EXPECT_NEAR(t[i]->localPosition().x, c.moved[i] * 2, 1e-4f)
                << c.name << ", mover " << i << " in the next frame";
        }
    }
}

TEST(TweenPackage, LocalMoveLeavesOtherAxesAndIgnoresTimeScaleWhenAsked) {
    World world;
    auto* t = SceneObject::Create("m")->transform();
    t->SetLocalPosition({1, 2, 3});
    auto tween = Tweens::LocalMoveZ(t, 7, 1);
    // With the time scale at 0, this tween still gets the full 0.5 s and takes z from 3 halfway to
    // 7, which is 5.
    tween->SetEase(TweenEase::Linear).SetIgnoreTimeScale(true);
    Time::SetTimeScale(0);
    world.Step(0.5f);
    ExpectNear(t->localPosition(), {1, 2, 5});
    // A second tween on the same transform, this time on scaled time. It stays at its start while
    // the first one finishes z, so the two axes do not overwrite each other.
    auto held = Tweens::LocalMoveX(t, 9, 1);
    world.Step(0.5f);
    EXPECT_EQ(t->localPosition().x, 1.0f);  // scaled time stands still
    EXPECT_EQ(t->localPosition().z, 7.0f);
    Time::SetTimeScale(1);
    // A null target is refused when the tween is created, not when it first runs.
    EXPECT_THROW(Tweens::LocalMoveX(nullptr, 1, 1), ArgumentError);
}

TEST(TweenPackage, PunchShakesAndReturnsToTheStartScale) {
    World world;
    auto* t = SceneObject::Create("p")->transform();
    t->SetLocalScale({2, 2, 2});
    bool done = false;
    // The punch adds at most 0.5 to a start scale of 2, which gives the upper bound of 2.5 below.
    // The other axes have no punch and must hold exactly 2 in each frame.
    auto tween = Tweens::PunchScale(t, {0.5f, 0, 0}, 1, 4, 0);
    tween->SetEase(TweenEase::Linear).OnComplete([&] { done = true; });
    float lowest = 2, highest = 2;
    for (int i = 0; i < 100; ++i) {
        world.Step(0.01f);
        lowest = std::min(lowest, t->localScale().x);
        highest = std::max(highest, t->localScale().x);
        EXPECT_EQ(t->localScale().y, 2.0f);
    }
    // A hundred steps of 0.01 s add up to one second only within rounding, so one more frame makes
    // sure the end is reached.
    world.Step(0.01f);
    EXPECT_TRUE(done);
    EXPECT_GT(highest, 2.3f);
    EXPECT_LE(highest, 2.5f);
    EXPECT_GE(lowest, 2.0f);  // elasticity 0: never swings back past the start
    ExpectNear(t->localScale(), {2, 2, 2});
}

TEST(TweenPackage, TweensOfAFinishedEngineAreEnded) {
    // This handle is declared outside the world's block so that it outlives the world. The tween
    // object must stay readable and report that it has ended, and the next world must start
    // without it.
    std::shared_ptr<Tweener> tween;
    {
        World world;
        tween = Tweens::To<float>([] { return 0.0f; }, [](float) {}, 1.0f, 1);
    }
    EXPECT_FALSE(tween->isActive());
    World again;
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

}  // namespace
}  // namespace keel::engine
