// The sprite clip animator on real frames: frame order, frame events, visibility, clip loading;
// and the small clip-player components beside it.
#include <gtest/gtest.h>

#include "AnimFixtures.h"
#include "anim/ClipComponents.h"
#include "anim/SrcAnimator.h"
#include "engine/RectTransform.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/camera/Camera.h"
#include "engine/clip/ClipPlayer.h"
#include "engine/sprite/Resources.h"
#include "engine/sprite/SpriteRenderer.h"
#include "engine/test/World.h"
#include "engine/ui/Image.h"

namespace keel {
namespace {

using animtest::ExpectNear;
using animtest::MakeSprites;
using engine::LogLevel;
using engine::test::World;

// The text looked up in the log when a registered event cannot wait for a frame and runs at once.
// It repeats the animator's own wording, so the two have to change together.
constexpr const char* kNow = "frame img length is 0,so this event is happened now";

// Returns null both for an animator without an Image and for an Image without a sprite. Callers
// compare the result by pointer, so an equal-looking copy of a sprite would not count as the same
// frame.
std::shared_ptr<engine::Sprite> SpriteOf(const SrcAnimator& anim) {
    const engine::Image* image = anim.image();
    return image ? image->sprite() : nullptr;
}

// Members are initialised in the order they are declared: the object first, then the animator
// added to it. Swapping them would call AddComponent through an uninitialised pointer. The struct
// holds plain pointers and destroys nothing itself.
struct UiAnimator {
    engine::SceneObject* object = engine::SceneObject::CreateUI("clip");
    SrcAnimator* anim = object->AddComponent<SrcAnimator>();
    SpriteArray sprites;

    explicit UiAnimator(int frames) : sprites(MakeSprites("f", frames)) {}
    // Maps the drawn sprite back to its index in this fixture's own strip. -2 means there is no
    // Image, and -1 means the sprite is not from this strip, for example after another clip was
    // set.
    int shown() const {
        const engine::Image* image = anim->image();
        if (!image) return -2;
        for (size_t i = 0; i < sprites.size(); ++i) {
            if (image->sprite() == sprites[i]) return static_cast<int>(i);
        }
        return -1;
    }
};

TEST(SrcAnimator, UiObjectDrawsIntoAnImageAndCountsAsVisible) {
    World world;
    UiAnimator a(1);
    ASSERT_NE(a.anim->image(), nullptr);
    // A UI object gets an Image and no sprite renderer, so exactly one of the two accessors is
    // set. The world object further down shows the reverse.
    EXPECT_EQ(a.anim->render(), nullptr);
    EXPECT_EQ(a.object->GetComponent<engine::Image>(), a.anim->image());
    // No frame has been stepped and no camera exists, yet the UI animator already counts as
    // visible.
    EXPECT_TRUE(a.anim->visible());
    EXPECT_TRUE(a.anim->loop());
    EXPECT_EQ(a.anim->clipsCount(), 0);
}

TEST(SrcAnimator, FourFramesAtEightPerSecondLoop) {
    World world;
    UiAnimator a(4);
    // Eight frames per second make an interval of 0.125 s. That number is exact in binary, so
    // repeated steps add up without rounding and each step below is one tick.
    a.anim->SetClips(a.sprites, 8, true);
    EXPECT_EQ(a.shown(), 0);  // at once
    EXPECT_EQ(a.anim->clipsCount(), 4);
    std::vector<int> shown;
    for (int i = 0; i < 7; ++i) {
        world.Step(0.125f);
        shown.push_back(a.shown());
    }
    // Frame 0 appears again at the first tick because SetClips shows it without advancing. A tick
    // shows the current frame and then moves on, so seven ticks give 0 to 3 and then 0 to 2.
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 0, 1, 2}));
    world.Step(0.0625f);  // not due yet
    EXPECT_EQ(a.shown(), 2);
}

TEST(SrcAnimator, SpeedZeroPlaysTheClipInOneSecond) {
    World world;
    UiAnimator a(5);
    a.anim->SetClips(a.sprites, 0, true);
    // speedTime is the seconds per frame, not the speed. Speed 0 takes the frame count as the
    // rate: 5 frames give 1 / 5 = 0.2 s. An explicit speed of 4 then gives 1 / 4 = 0.25 s.
    EXPECT_FLOAT_EQ(a.anim->speedTime, 0.2f);
    a.anim->SetSpeed(4);
    EXPECT_FLOAT_EQ(a.anim->speedTime, 0.25f);
}

TEST(SrcAnimator, CompletionEventsOnLoopingAndParkedClips) {
    // steps is the total number of ticks and must be at least 3, since the first three are run
    // apart from the rest. endDel asks for the event to be removed after it has fired once.
    struct Case {
        const char* name;
        bool loop;
        bool endDel;
        int steps;
        int expected;
    };
    // 4 frames at 8 per second: the last frame is first shown at the fourth tick.
    const Case cases[] = {
        {"one-shot on a loop", true, true, 12, 1},
        {"repeating on a loop", true, false, 12, 3},          // ticks 4, 8, 12
        {"repeating on a parked clip", false, false, 12, 9},  // ticks 4 .. 12
        {"one-shot on a parked clip", false, true, 12, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World world;
        UiAnimator a(4);
        a.anim->SetClips(a.sprites, 8, c.loop);
        int fired = 0;
        int shownWhenFirst = -1;
        a.anim->OnComplete(
            [&] {
                if (fired++ == 0) shownWhenFirst = a.shown();
            },
            c.endDel);
        // Three ticks show frames 0, 1 and 2, so a completion event that fired by now would be one
        // frame early.
        world.StepFrames(3, 0.125f);
        EXPECT_EQ(fired, 0);
        world.StepFrames(c.steps - 3, 0.125f);
        // A parked clip stays on frame 3 and goes on ticking there, so a repeating event fires at
        // every one of the last nine ticks. A caller who wants one completion from a clip that
        // does not loop has to pass endDel as true.
        EXPECT_EQ(fired, c.expected);
        EXPECT_EQ(shownWhenFirst, 3);  // fired after the frame was shown
        EXPECT_EQ(a.anim->pendingEvents(), c.endDel ? 0u : 1u);
    }
}

TEST(SrcAnimator, HalfWayEventNeedsMoreThanTwoFrames) {
    World world;
    UiAnimator three(3);
    three.anim->SetClips(three.sprites, 8, true);
    int shownAtHalf = -1;
    // With three frames the half-way event sits on index 1, the whole-number half of 3, and is
    // reached at the second tick.
    three.anim->OnHalf([&] { shownAtHalf = three.shown(); }, true);
    world.StepFrames(2, 0.125f);  // ticks show 0, then 1
    EXPECT_EQ(shownAtHalf, 1);

    UiAnimator two(2);
    two.anim->SetClips(two.sprites, 8, true);
    int fired = 0;
    // Two frames leave no usable middle, so the callback runs inside OnHalf itself and nothing is
    // stored. Callers must be ready for it to run before the call returns.
    two.anim->OnHalf([&] { ++fired; }, true);
    EXPECT_EQ(fired, 1);  // at once
    EXPECT_EQ(two.anim->pendingEvents(), 0u);
    // Both animators write to the same world's log, so a count of one also shows that the
    // three-frame clip gave no warning.
    EXPECT_EQ(world.log().Count(LogLevel::Warning, kNow), 1);
}

TEST(SrcAnimator, EventsWithoutAClipRunAtOnceWithAWarning) {
    World world;
    UiAnimator a(0);
    int fired = 0;
    a.anim->OnEvent(
        0, [&] { ++fired; }, true);
    // Passing false for endDel does not keep the event here. Without a clip there is no last frame
    // to wait for, so the callback runs once and is forgotten.
    a.anim->OnComplete([&] { ++fired; }, false);
    a.anim->OnHalf(nullptr, false);  // no callback: only the warning
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(world.log().Count(LogLevel::Warning, kNow), 3);
    EXPECT_EQ(a.anim->pendingEvents(), 0u);
}

TEST(SrcAnimator, ReplacingAnEventRunsTheOldOneAtOnce) {
    World world;
    UiAnimator a(4);
    a.anim->SetClips(a.sprites, 8, true);
    int first = 0, second = 0;
    a.anim->OnEvent(
        2, [&] { ++first; }, false);
    a.anim->OnEvent(
        2, [&] { ++second; }, true);
    // A frame holds one event. Registering a second on frame 2 runs the first straight away,
    // although frame 2 has not been shown, so code waiting on the old callback is not left
    // hanging.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(a.anim->pendingEvents(), 1u);
    // Eight ticks show frame 2 twice, at ticks 3 and 7. The new event is one-shot and runs only at
    // tick 3, while the displaced one would raise its count again if it were still stored.
    world.StepFrames(8, 0.125f);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST(SrcAnimator, EventWithoutACallbackLogsEmptyAndIsRemoved) {
    World world;
    UiAnimator a(2);
    a.anim->SetClips(a.sprites, 8, true);
    // Registering a null callback is accepted while a clip is set; the error comes when frame 0 is
    // next shown. The entry is then dropped even though endDel is false.
    a.anim->OnEvent(0, nullptr, false);
    world.Step(0.125f);
    EXPECT_TRUE(world.log().Contains(LogLevel::Error, "empty"));
    EXPECT_EQ(a.anim->pendingEvents(), 0u);
}

TEST(SrcAnimator, EventBeyondTheClipNeverFires) {
    World world;
    UiAnimator a(2);
    a.anim->SetClips(a.sprites, 8, true);
    int fired = 0;
    a.anim->OnEvent(
        5, [&] { ++fired; }, true);
    // The clip has frames 0 and 1 only. An event on frame 5 is stored without complaint and stays
    // pending through five full loops, neither fired nor discarded.
    world.StepFrames(10, 0.125f);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(a.anim->pendingEvents(), 1u);
}

TEST(SrcAnimator, EmptyOrNoClipDropsTheClipAndEventsButKeepsTimingAndLoop) {
    for (bool none : {true, false}) {
        SCOPED_TRACE(none ? "none" : "empty");
        World world;
        UiAnimator a(3);
        // Speed 5 gives an interval of 0.2 s and looping is off. Both values differ from those
        // passed with the empty clip below, so a later change would show.
        a.anim->SetClips(a.sprites, 5, false);
        int fired = 0;
        a.anim->OnComplete([&] { ++fired; }, false);
        const SpriteArray empty;
        // A null pointer and an empty array take the same path: the clip goes, and the new speed
        // and loop arguments are ignored. Had speed 10 been taken over, speedTime would be 0.1.
        a.anim->SetClips(none ? nullptr : &empty, 10, true);
        EXPECT_EQ(a.anim->clips(), nullptr);
        EXPECT_EQ(a.anim->clipsCount(), 0);
        EXPECT_EQ(a.anim->pendingEvents(), 0u);
        EXPECT_FLOAT_EQ(a.anim->speedTime, 0.2f);
        EXPECT_FALSE(a.anim->loop());
        // Steps of 0.25 s are longer than the interval, so a clip still in place would tick at
        // every one. The dropped event is discarded without running, unlike an event replaced by
        // another on the same frame.
        world.StepFrames(10, 0.25f);
        EXPECT_EQ(fired, 0);
    }
}

TEST(SrcAnimator, NewClipClearsEventsAndRestarts) {
    World world;
    UiAnimator a(3);
    a.anim->SetClips(a.sprites, 8, true);
    world.StepFrames(2, 0.125f);
    int fired = 0;
    // This event waits on frame 0, which the new clip also has. Were it carried over, it would
    // fire at the new clip's first tick.
    a.anim->OnEvent(
        0, [&] { ++fired; }, false);
    SpriteArray other = MakeSprites("g", 2);
    a.anim->SetClips(other, 8, true);
    EXPECT_EQ(a.anim->curFrame(), 0);
    EXPECT_EQ(a.anim->pendingEvents(), 0u);
    EXPECT_EQ(SpriteOf(*a.anim), other[0]);
    // Four ticks over two frames show frame 0 twice, giving a leftover event two chances to fire.
    world.StepFrames(4, 0.125f);
    EXPECT_EQ(fired, 0);
}

// The tick advances after the event, so a clip set by the event shows frame 0 at once and goes
// on with frame 1 at the next due tick.
TEST(SrcAnimator, ClipSetByAnEventGoesOnAtFrameOne) {
    World world;
    UiAnimator a(3);
    SpriteArray next = MakeSprites("n", 3);
    a.anim->SetClips(a.sprites, 8, true);
    // The callback replaces the clip, and with it the event list, while an event from that list is
    // still running. The tick must therefore not rely on the old clip or list after calling it.
    a.anim->OnEvent(
        1, [&] { a.anim->SetClips(next, 8, true); }, true);
    world.StepFrames(2, 0.125f);  // shows 0, then 1 and swaps
    EXPECT_EQ(SpriteOf(*a.anim), next[0]);
    // curFrame is the frame the next tick will show, so it can be one ahead of the sprite on
    // screen.
    EXPECT_EQ(a.anim->curFrame(), 1);
    world.Step(0.125f);
    EXPECT_EQ(SpriteOf(*a.anim), next[1]);
    world.Step(0.125f);
    EXPECT_EQ(SpriteOf(*a.anim), next[2]);
}

// SetClips does not restart the clock: the next tick is due one interval after the last one.
TEST(SrcAnimator, NewClipKeepsTheClock) {
    World world;
    UiAnimator a(3);
    SpriteArray next = MakeSprites("n", 3);
    a.anim->SetClips(a.sprites, 10, true);
    world.Step(0.1f);   // a tick
    world.Step(0.05f);  // between ticks
    a.anim->SetClips(next, 10, true);
    EXPECT_EQ(a.anim->curFrame(), 0);
    // The tick came at 0.1 s and the new clip at 0.15 s. The time is now 0.22 s, past 0.1 + 0.1 =
    // 0.2 but short of the 0.25 that a restarted clock would need.
    world.Step(0.07f);  // due after the last tick, not yet after SetClips
    EXPECT_EQ(a.anim->curFrame(), 1);
}

// The clock restarts with every scene load; an animator that survives the load goes on at its
// pace instead of standing still until the new clock passes the old scene's time.
TEST(SrcAnimator, AnimatorSurvivingASceneLoadGoesOnAtOnce) {
    World world;
    engine::SceneManager::SetBuildList({{"first", {}}, {"second", {}}});
    engine::SceneManager::LoadSceneNow(0);
    UiAnimator a(4);
    // This must come before the load, or the object would go away with the first scene.
    a.object->DontDestroyOnLoad();
    a.anim->SetClips(a.sprites, 8, true);
    world.StepFrames(40, 0.125f);  // five seconds into the first scene
    engine::SceneManager::LoadScene(1);
    world.Step(0.125f);
    // Read after the first step that follows the load request, so only the three steps below are
    // counted. An animator still waiting for the old time of about five seconds would not move in
    // them.
    const int before = a.anim->curFrame();
    world.StepFrames(3, 0.125f);
    EXPECT_EQ(a.anim->curFrame(), (before + 3) % 4);
}

TEST(SrcAnimator, InvisibleWorldAnimatorRestsUnlessAnEventIsPending) {
    World world;
    auto* object = engine::SceneObject::Create("world clip");
    auto* anim = object->AddComponent<SrcAnimator>();
    ASSERT_NE(anim->render(), nullptr);
    EXPECT_EQ(object->GetComponent<engine::SpriteRenderer>(), anim->render());
    SpriteArray sprites = MakeSprites("w", 4);
    anim->SetClips(sprites, 8, true);
    world.StepFrames(5, 0.125f);  // no camera sees it
    EXPECT_FALSE(anim->visible());
    // Five ticks would have left curFrame at 1, so 0 means that no tick ran at all while the
    // object was unseen.
    EXPECT_EQ(anim->curFrame(), 0);

    int fired = 0;
    anim->OnEvent(
        2, [&] { ++fired; }, true);
    world.StepFrames(3, 0.125f);  // runs while the event waits: 0, 1, 2
    EXPECT_EQ(fired, 1);
    // Showing frame 2 fires the event, and the tick then advances to 3. The event was one-shot, so
    // nothing is left to keep the unseen animator going.
    EXPECT_EQ(anim->curFrame(), 3);
    world.StepFrames(3, 0.125f);
    EXPECT_EQ(anim->curFrame(), 3);  // rests again

    // A camera looking at it makes it visible; it then runs on its own.
    auto* eye = engine::SceneObject::Create("eye");
    auto* camera = eye->AddComponent<engine::Camera>();
    camera->SetOrthographic(true);
    eye->transform()->SetLocalPosition({0, 0, -10});
    world.Step(0.125f);  // the pass after this frame's updates reports it
    EXPECT_TRUE(anim->visible());
    // The step that made it visible came too late for a tick, so curFrame was still 3. These two
    // ticks show frames 3 and 0, which leaves it at 1.
    world.StepFrames(2, 0.125f);
    EXPECT_EQ(anim->curFrame(), 1);
    // Moved out of view: invisible again.
    object->transform()->SetLocalPosition({100, 0, 0});
    world.Step(0.125f);
    EXPECT_FALSE(anim->visible());
}

TEST(SrcAnimator, LoadsItsClipFromBuiltInResourcesAtInitialisation) {
    World world;
    // Sprites registered in Resources are shared between tests, so the table is emptied here and
    // again at the end.
    engine::Resources::Clear();
    SpriteArray boom = MakeSprites("boom_", 3);
    for (auto& s : boom)
        engine::Resources::AddSprite("fx/boom/" + s->name(), s);
    // This path begins with the same letters as fx/boom but lies in another folder. The count of
    // three below shows that it is not taken into the clip.
    engine::Resources::AddSprite("fx/boomer/x", animtest::MakeSprite("other"));

    auto* object = engine::SceneObject::CreateUI("loaded");
    // Switching the object off before adding the component holds back its initialisation, which
    // leaves time to set the path.
    object->SetActive(false);
    auto* anim = object->AddComponent<SrcAnimator>();
    anim->SetPath("fx/boom");
    object->SetActive(true);  // initialisation runs now, with the path
    EXPECT_EQ(anim->clipsCount(), 3);
    EXPECT_FLOAT_EQ(anim->speedTime, 1.0f / 6);  // the clip lasts half a second
    EXPECT_TRUE(anim->loop());
    EXPECT_EQ(SpriteOf(*anim), boom[0]);

    // The object is active, so AddComponent has already initialised the animator by the time the
    // path arrives.
    auto* late = engine::SceneObject::CreateUI("late")->AddComponent<SrcAnimator>();
    late->SetPath("fx/boom");  // after initialisation: no effect
    EXPECT_EQ(late->clipsCount(), 0);
    engine::Resources::Clear();
}

TEST(SrcAnimator, NativeSizeAndScale) {
    World world;
    UiAnimator a(1);
    a.anim->SetClips(a.sprites, 8, true);
    a.anim->setNativeSize(2.0f);
    EXPECT_EQ(a.object->rectTransform()->sizeDelta().x, 40.0f);
    EXPECT_EQ(a.object->rectTransform()->sizeDelta().y, 60.0f);
    ExpectNear(a.object->transform()->localScale(), {2, 2, 2});

    auto* object = engine::SceneObject::Create("world");
    auto* anim = object->AddComponent<SrcAnimator>();
    // The vector form sets the axes separately, whereas the single number above goes to all three.
    // No clip has been set on this animator, and the scale is applied all the same.
    anim->setNativeSize(engine::Vector3(1, 2, 3));
    ExpectNear(object->transform()->localScale(), {1, 2, 3});
}

TEST(SrcAnimator, DestroyedAnimatorDropsItsEventsWithoutFiring) {
    World world;
    UiAnimator a(3);
    a.anim->SetClips(a.sprites, 8, true);
    int fired = 0;
    a.anim->OnComplete([&] { ++fired; }, false);
    engine::Destroy(a.object);
    // A live three-frame loop would complete at ticks 3, 6 and 9 in this span. The animator
    // pointer is no longer valid here, so the check reads only the local counter.
    world.StepFrames(10, 0.125f);
    EXPECT_EQ(fired, 0);
}

// ---- the components around the clip player ----

TEST(ShowPlay, PlaysItsClipThroughThePlayerBeforeTheFirstFrame) {
    World world;
    auto clip = std::make_shared<engine::AnimationClip>("idle", 1.0f, true);
    auto* withPlayer = engine::SceneObject::Create("a");
    auto* player = withPlayer->AddComponent<engine::ClipPlayer>();
    withPlayer->AddComponent<ShowPlay>()->clip = clip;
    // Object b has a player but no clip, and object c has a clip but no player. Neither may
    // disturb the step that starts the first one.
    auto* noClip = engine::SceneObject::Create("b");
    auto* idlePlayer = noClip->AddComponent<engine::ClipPlayer>();
    noClip->AddComponent<ShowPlay>();
    auto* noPlayer = engine::SceneObject::Create("c");
    noPlayer->AddComponent<ShowPlay>()->clip = clip;

    // Adding the component does not start playback, which is what lets the clip be assigned after
    // AddComponent. Playback begins within the first step.
    EXPECT_FALSE(player->isPlaying());
    world.Step();
    ASSERT_TRUE(player->isPlaying());
    EXPECT_EQ(player->current()->clip(), clip);
    EXPECT_FALSE(idlePlayer->isPlaying());
}

TEST(ClipData, CollectionAndAttachmentPointsHoldWhatTheyAreGiven) {
    World world;
    auto* role = engine::SceneObject::Create("role");
    auto* hand = engine::SceneObject::Create("hand", role->transform());
    auto* refs = role->AddComponent<ObjRefence>();
    refs->weaponLocal = hand->transform();
    EXPECT_EQ(refs->weaponLocal.get(), hand->transform());
    EXPECT_FALSE(refs->shieldLocal);
    // Destroying at once, without waiting for the end of a frame, lets the next line check the
    // reference directly. It turns empty when its target goes and does not dangle.
    engine::DestroyImmediate(hand);
    EXPECT_FALSE(refs->weaponLocal);

    auto* clips = role->AddComponent<AnimationCollection>();
    clips->walk = std::make_shared<engine::AnimationClip>("walk", 0.8f, true);
    clips->skills.push_back(std::make_shared<engine::AnimationClip>("skill1", 1.5f));
    EXPECT_EQ(clips->walk->name(), "walk");
    EXPECT_EQ(clips->skills.size(), 1u);
    EXPECT_FALSE(clips->dead);
}

}  // namespace
}  // namespace keel
