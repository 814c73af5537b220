// Tween records are recycled: what a handle to a finished record may still do, what a reused
// record keeps of its predecessor (nothing), and the live list's order when records leave it
// while a callback runs a pass of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "anim/Tween.h"
#include "engine/Time.h"
#include "engine/test/World.h"

namespace keel::MyTween {
namespace {

using engine::test::World;

std::shared_ptr<TweenState> MakeFloat(float duration, std::vector<std::string>* log = nullptr,
                                      std::string name = "") {
    auto state =
        TweenState::Create(0.0f, 1.0f, duration, engine::Time::realtimeSinceStartup(), false);
    state->SetLerp([log, name](TweenState&) {
        if (log) log->push_back("lerp " + name);
    });
    if (log) state->OnComplet([log, name] { log->push_back("complete " + name); });
    return state;
}

bool IsLive(const std::shared_ptr<TweenState>& state) {
    for (const auto& s : Tween::Instance()->liveStates()) {
        if (s == state) return true;
    }
    return false;
}

// A handle kept to a finished record keeps that record: a record made afterwards is another one,
// and nothing done through the old handle reaches it.
TEST(TweenRecords, AHandleToAFinishedRecordDoesNotReachItsSuccessor) {
    World world;
    std::vector<std::string> log;
    auto old = MakeFloat(0.1f, &log, "old");
    world.Step(0.1f);
    ASSERT_EQ(log, (std::vector<std::string>{"lerp old", "complete old"}));

    auto next = MakeFloat(1.0f, &log, "next");
    EXPECT_NE(next.get(), old.get());
    Tween::Instance()->RemoveTweenState(old);  // not live: ignored
    old->SetLoop(0, LoopType::PingPong).SetEaseType(Ease::EaseType::BounceIn);
    old->CurTime = 5;
    old->OnComplet([&log] { log.push_back("old again"); });
    EXPECT_EQ(Tween::Instance()->pendingRemovals(), 0u);
    world.StepFrames(2, 0.1f);
    EXPECT_EQ(next->Loop, 1u);
    EXPECT_EQ(next->LoopType, LoopType::Once);
    EXPECT_EQ(next->easeType, Ease::EaseType::Liner);
    EXPECT_FLOAT_EQ(next->CurTime, 0.2f);
    EXPECT_TRUE(IsLive(next));
    EXPECT_EQ(log,
              (std::vector<std::string>{"lerp old", "complete old", "lerp next", "lerp next"}));
}

// A record nobody holds any more gives its storage to the next record made, which starts with
// the defaults and none of the old callbacks.
TEST(TweenRecords, AFinishedRecordNobodyHoldsIsReusedAfresh) {
    World world;
    int oldCallbacks = 0;
    const TweenState* oldAddress = nullptr;
    {
        auto old = TweenState::Create(2.0f, 3.0f, 0.1f, 0, true);
        old->SetLoop(1, LoopType::PingPong)
            .SetEaseType(Ease::EaseType::ExpoIn)
            .SetLerp([&](TweenState&) { ++oldCallbacks; })
            .OnStart([&] { ++oldCallbacks; })
            .OnUpdate([&](float) { ++oldCallbacks; })
            .OnComplet([&] { ++oldCallbacks; });
        oldAddress = old.get();
    }
    world.clock().Advance(0.1);
    world.Step(0.1f);  // the record completes and leaves the list, its last owner
    ASSERT_EQ(oldCallbacks, 4);
    EXPECT_TRUE(Tween::Instance()->liveStates().empty());

    auto fresh = TweenState::Create(0.0f, 1.0f, 1.0f, 0, false);
    EXPECT_EQ(fresh.get(), oldAddress);  // the slot was recycled, not taken from the heap
    EXPECT_EQ(fresh->Loop, 1u);
    EXPECT_EQ(fresh->LoopType, LoopType::Once);
    EXPECT_EQ(fresh->easeType, Ease::EaseType::Liner);
    EXPECT_FALSE(fresh->IgnoreTimeScale);
    EXPECT_EQ(fresh->CurTime, 0.0f);
    EXPECT_EQ(std::get<float>(fresh->StartState), 0.0f);
    float value = -1;
    fresh->SetLerp([&](TweenState& s) { value = s.CurTime; });
    world.Step(0.5f);
    fresh->CompletCallBack();  // none set: nothing of the old record's runs
    EXPECT_FLOAT_EQ(value, 0.5f);
    EXPECT_EQ(oldCallbacks, 4);
}

// A lerp that runs the manager's pass itself (once) moves the records behind it; a record queued
// for removal afterwards, in the outer pass, is still the one that leaves (not the one now
// standing where it stood), and the others keep their order.
TEST(TweenRecords, RemovalAfterANestedPassTakesTheRightRecord) {
    World world;
    std::vector<std::string> log;
    auto a = MakeFloat(0.1f, &log, "a");  // completes in the first frame
    auto b = MakeFloat(10.0f, &log, "b");
    auto c = MakeFloat(10.0f, &log, "c");
    auto d = MakeFloat(10.0f, &log, "d");
    auto e = MakeFloat(10.0f, &log, "e");
    bool nested = false;
    b->SetLerp([&](TweenState&) {
        log.push_back("lerp b");
        if (nested) return;
        nested = true;
        Tween::Instance()->Update();  // completes a: the list becomes b c d e
    });
    int eLerps = 0;
    e->SetLerp([&](TweenState&) {
        log.push_back("lerp e");
        if (++eLerps == 2) Tween::Instance()->RemoveTweenState(c);  // in the outer pass
    });
    world.Step(0.1f);
    EXPECT_FALSE(IsLive(a));
    EXPECT_FALSE(IsLive(c));
    const auto& live = Tween::Instance()->liveStates();
    ASSERT_EQ(live.size(), 3u);
    EXPECT_EQ(live[0], b);
    EXPECT_EQ(live[1], d);
    EXPECT_EQ(live[2], e);
    EXPECT_EQ(std::count(log.begin(), log.end(), "complete a"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "complete c"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "complete d"), 0);
}

// A completion callback that lists its record again, and a later one that removes it again in
// the same removal pass: the record completes twice and leaves the list altogether.
TEST(TweenRecords, ARecordListedAgainAndRemovedAgainInOnePassLeaves) {
    World world;
    int aCompletions = 0;
    std::shared_ptr<TweenState> a = MakeFloat(0.1f);
    auto b = MakeFloat(0.1f);
    auto c = MakeFloat(10.0f);
    a->OnComplet([&] {
        if (++aCompletions == 1) Tween::Instance()->AddTweenState(a);
    });
    b->OnComplet([&] { Tween::Instance()->RemoveTweenState(a); });
    world.Step(0.1f);
    EXPECT_EQ(aCompletions, 2);
    const std::vector<std::shared_ptr<TweenState>> expected = {c};
    EXPECT_EQ(Tween::Instance()->liveStates(), expected);
    world.Step(0.1f);
    EXPECT_EQ(aCompletions, 2);
}

// Records that leave the list in one frame, wherever they stand, leave the others in order, and
// a completion callback sees every record of the frame still listed.
TEST(TweenRecords, RecordsLeaveTheListInOrder) {
    World world;
    std::vector<std::shared_ptr<TweenState>> states;
    for (int i = 0; i < 10; ++i)
        states.push_back(MakeFloat(i % 3 == 0 ? 0.1f : 10.0f));
    size_t listedDuringCompletion = 0;
    states[3]->OnComplet([&] { listedDuringCompletion = Tween::Instance()->liveStates().size(); });
    Tween::Instance()->RemoveTweenState(states[8]);
    world.Step(0.1f);
    EXPECT_EQ(listedDuringCompletion, 10u);
    const std::vector<std::shared_ptr<TweenState>> expected = {states[1], states[2], states[4],
                                                               states[5], states[7]};
    EXPECT_EQ(Tween::Instance()->liveStates(), expected);
}

}  // namespace
}  // namespace keel::MyTween
