// The animation-clip player: events, ends, loops, and what escapes game callbacks.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/SceneObject.h"
#include "engine/clip/ClipPlayer.h"
#include "engine/test/World.h"

namespace keel::engine {
namespace {

using test::World;

// Plays clips through a ClipPlayer by stepping a World by fixed times, and checks which events and
// end callbacks come out and in what order. Play returns the clip's state, which carries the end
// callback, while events go to the player's onEvent. Events are heard in time order even if added
// in another, one at the very end comes before the clip stops, and the end is reported once. Later
// tests let the callbacks stop, restart, throw or destroy the player in the middle of a step.
TEST(ClipPlayer, ReportsEventsAndEndsOnce) {
    World world;
    auto clip = std::make_shared<AnimationClip>("attack", 1.0f);
    clip->AddEvent({0.5f, "Hit"});
    clip->AddEvent({0.0f, "Begin"});
    clip->AddEvent({1.0f, "End"});
    auto* player = SceneObject::Create("p")->AddComponent<ClipPlayer>();
    std::vector<std::string> heard;
    player->onEvent = [&](const ClipEvent& e) { heard.push_back(e.functionName); };
    ClipState* state = player->Play(clip);
    ASSERT_NE(state, nullptr);
    int ends = 0;
    state->SetEndCallback([&] { ++ends; });
    world.Step(0.25f);
    EXPECT_EQ(heard, (std::vector<std::string>{"Begin"}));
    world.Step(0.25f);
    EXPECT_EQ(heard, (std::vector<std::string>{"Begin", "Hit"}));
    world.Step(0.25f);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(ends, 0);
    world.Step(0.25f);
    EXPECT_EQ(heard, (std::vector<std::string>{"Begin", "Hit", "End"}));
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FLOAT_EQ(state->normalizedTime(), 1.0f);
    world.StepFrames(3, 0.2f);
    EXPECT_EQ(ends, 1);
}

// Looping clips never report an end here: wrapping round does not count as one, and neither does
// Stop.
TEST(ClipPlayer, LoopingClipsWrapAndStopSkipsTheEndCallback) {
    World world;
    auto clip = std::make_shared<AnimationClip>("idle", 0.5f, true);
    clip->AddEvent({0.25f, "Blink"});
    auto* player = SceneObject::Create("p")->AddComponent<ClipPlayer>();
    int blinks = 0, ends = 0;
    player->onEvent = [&](const ClipEvent&) { ++blinks; };
    player->Play(clip)->onEnd = [&] { ++ends; };
    // One second over a clip of 0.5 s: the event at 0.25 is passed at 0.25 and again at 0.75,
    // hence two blinks.
    world.StepFrames(10, 0.1f);  // two whole cycles
    EXPECT_EQ(blinks, 2);
    EXPECT_TRUE(player->isPlaying());
    player->Stop();
    world.StepFrames(10, 0.1f);
    EXPECT_EQ(blinks, 2);
    EXPECT_EQ(ends, 0);
    // Playing no clip is allowed and yields no state.
    EXPECT_EQ(player->Play(nullptr), nullptr);
    // Playing again restarts the same state.
    ClipState* again = player->Play(clip);
    // States are found by clip name; the one returned is back at time 0 although the clip had
    // played before.
    EXPECT_EQ(again, player->GetState("idle"));
    EXPECT_EQ(again->time(), 0.0f);
}

// The end callback runs inside the player's own update, so what it starts there must not be
// cleared when the update goes on.
TEST(ClipPlayer, EndCallbackMayStopThePlayerAndPlayAnother) {
    World world;
    auto once = std::make_shared<AnimationClip>("once", 0.1f);
    auto next = std::make_shared<AnimationClip>("next", 1.0f);
    auto* player = SceneObject::Create("p")->AddComponent<ClipPlayer>();
    player->Play(once)->SetEndCallback([&] {
        player->Stop();
        player->Play(next);
    });
    // Longer than the 0.1 s clip, so the end is reached within this one step.
    world.Step(0.2f);
    ASSERT_NE(player->current(), nullptr);
    EXPECT_EQ(player->current()->name(), "next");
}

TEST(ClipPlayer, LogsWhatEscapesGameCallbacks) {
    World world;
    auto clip = std::make_shared<AnimationClip>("once", 0.1f);
    clip->AddEvent({0.05f, "Hit"});
    auto* player = SceneObject::Create("p")->AddComponent<ClipPlayer>();
    player->onEvent = [](const ClipEvent&) { throw std::runtime_error("event broke"); };
    bool ended = false;
    player->Play(clip)->SetEndCallback([&] {
        ended = true;
        throw std::runtime_error("end broke");
    });
    // Crosses both the event at 0.05 and the end at 0.1, so the two exceptions arise in the same
    // step.
    world.Step(0.2f);
    EXPECT_TRUE(ended) << "a throwing event handler does not stop playback";
    EXPECT_TRUE(world.log().Contains(LogLevel::Error, "clip event: event broke"));
    EXPECT_TRUE(world.log().Contains(LogLevel::Error, "clip end: end broke"));

    // A handler that destroys the player ends the pass.
    auto twice = std::make_shared<AnimationClip>("twice", 1.0f);
    twice->AddEvent({0.1f, "A"});
    twice->AddEvent({0.2f, "B"});
    auto* doomed = SceneObject::Create("d")->AddComponent<ClipPlayer>();
    std::vector<std::string> heard;
    doomed->onEvent = [&](const ClipEvent& e) {
        heard.push_back(e.functionName);
        // Runs while the player is still going through the events of the step.
        DestroyImmediate(doomed);
    };
    doomed->Play(twice);
    // The step covers both 0.1 and 0.2, so B was due as well; it goes unheard because A's handler
    // destroyed the player.
    world.Step(0.5f);
    EXPECT_EQ(heard, (std::vector<std::string>{"A"}));
}

}  // namespace
}  // namespace keel::engine
