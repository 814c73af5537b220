// Frame-sequence animators on real fixed steps: frame order, completion events, forced plays,
// placements, single frames, flipping, copies of sprites and textures.
#include <gtest/gtest.h>

#include "AnimFixtures.h"
#include "anim/ZarnAnimation.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/sprite/SpriteRenderer.h"
#include "engine/test/World.h"
#include "engine/ui/Image.h"

namespace keel {
namespace {

using animtest::ExpectNear;
using animtest::MakeSprite;
using animtest::MakeSprites;
using engine::Vector2;
using engine::Vector3;
using engine::test::World;

constexpr float kStep = 0.02f;  // one fixed step per frame

// The bytes are the characters of the string with no terminating zero, so a test controls the
// exact line ends the placement reader sees.
std::shared_ptr<engine::TextAsset> Text(const std::string& name, const std::string& text) {
    return std::make_shared<engine::TextAsset>(name,
                                               std::vector<uint8_t>(text.begin(), text.end()));
}

// A role object with the animator on a child that draws with a sprite renderer.
struct WorldRole {
    // Members are built in declaration order and lean on the ones above them: body needs role, and
    // renderer and anim need body. Keep that order. The flip tests read role, because the flip is
    // applied to the animator's parent.
    engine::SceneObject* role = engine::SceneObject::Create("role");
    engine::SceneObject* body = engine::SceneObject::Create("body", role->transform());
    engine::SpriteRenderer* renderer = body->AddComponent<engine::SpriteRenderer>();
    ZarnAnimation* anim = body->AddComponent<ZarnAnimation>();
    // Kept here so that shown() can compare the renderer's sprite with these same objects.
    SpriteList walk = MakeSprites("walk_", 3);
    std::vector<int> frames;  // per-frame callback arguments

    WorldRole() {
        anim->SetFrames("walk", walk, false);
        // The callback holds this pointer, so a WorldRole must stay where it was built; a copy
        // would go on reporting into the first one's vector.
        anim->OnFrame([this](int32_t f) { frames.push_back(f); });
    }
    // Finds the displayed sprite by object identity, not by name, and gives its index in walk. The
    // result is -1 when the renderer shows a sprite of another sequence or none.
    int shown() const {
        for (size_t i = 0; i < walk.size(); ++i) {
            if (renderer->sprite() == walk[i]) return static_cast<int>(i);
        }
        return -1;
    }
};

// Steps until the animator has reported `count` frames (or gives up).
void StepUntilFrames(World& world, const std::vector<int>& frames, size_t count) {
    // The predicate reads the caller's vector by reference, so reports made during a step count.
    // It uses >= because one step can add two reports, as when a completion callback starts
    // another sequence that reports its frame 0 at once.
    world.StepUntil([&] { return frames.size() >= count; }, 200, kStep);
}

// Play shows and reports frame 0 but leaves curFrame at 0, so the first timer tick shows frame 0
// again. With three sprites the first cycle therefore takes four reports, 0 0 1 2, and later
// cycles take three.
TEST(ZarnAnimation, FirstCycleShowsFrameZeroTwiceAndOneShotCompletionFiresOnce) {
    World world;
    WorldRole r;
    int oneShot = 0;
    r.anim->OnComplete([&] { ++oneShot; }, "walk");
    r.anim->Play(0.1f, "walk");
    EXPECT_EQ(r.frames, std::vector<int>{0});  // shown at once
    EXPECT_EQ(r.shown(), 0);

    std::vector<int> shownAfterTick;
    std::vector<int> oneShotAfterTick;
    while (r.frames.size() < 7) {
        const size_t before = r.frames.size();
        world.Step(kStep);
        // Steps that bring no report are skipped, so the two sample vectors line up with the ticks
        // alone and leave out the report made by Play itself.
        if (r.frames.size() != before) {
            shownAfterTick.push_back(r.shown());
            oneShotAfterTick.push_back(oneShot);
        }
    }
    // Seven reports are one from Play and six from ticks, that is two full cycles of three. The
    // completion count turns to 1 at the third tick, which shows frame 2, and stays there through
    // the second cycle.
    EXPECT_EQ(r.frames, (std::vector<int>{0, 0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(shownAfterTick, (std::vector<int>{0, 1, 2, 0, 1, 2}));
    EXPECT_EQ(oneShotAfterTick, (std::vector<int>{0, 0, 1, 1, 1, 1}));  // with frame 2 only
}

// The per-frame callback of a tick runs before that frame is shown (the one of a timed play's
// start after it, as SetSprite does).
TEST(ZarnAnimation, PerFrameCallbackRunsBeforeItsFrameIsShown) {
    World world;
    WorldRole r;
    std::vector<int> shownAtCallback;
    r.anim->OnFrame([&](int32_t) { shownAtCallback.push_back(r.shown()); });
    r.anim->Play(0.1f, "walk");
    world.StepUntil([&] { return shownAtCallback.size() >= 5; }, 200, kStep);
    // Play shows frame 0 and then reports it, which gives the first 0. The ticks for frames 0, 1,
    // 2 and 0 report before drawing, so they see the previous picture: 0, 0, 1 and 2.
    EXPECT_EQ(shownAtCallback, (std::vector<int>{0, 0, 0, 1, 2}));
}

// Frames advance in fixed steps only: none while the time scale is 0 (though real time runs),
// and no more than one per fixed step when frames are shorter than a step.
TEST(ZarnAnimation, TicksOnlyInFixedSteps) {
    World world;
    WorldRole r;
    r.anim->Play(0.005f, "walk");
    engine::Time::SetTimeScale(0);
    world.StepFrames(20, kStep);
    // The single entry is the report from Play, which came before the time scale was set to 0.
    EXPECT_EQ(r.frames, std::vector<int>{0});
    engine::Time::SetTimeScale(1);
    world.StepFrames(10, kStep / 2);  // five fixed steps
    // Ten frames of 0.01 s hold five fixed steps. At 0.005 s a frame, 0.1 s would have room for
    // twenty ticks, but one per step gives five, plus the report from Play makes 6.
    EXPECT_EQ(r.frames.size(), 6u);
}

// A one-shot completion is removed before it runs, so it may register the next one.
TEST(ZarnAnimation, OneShotCompletionMayRegisterItsSuccessor) {
    World world;
    WorldRole r;
    int first = 0, second = 0;
    r.anim->OnComplete(
        [&] {
            ++first;
            r.anim->OnComplete([&] { ++second; }, "walk");
        },
        "walk");
    r.anim->Play(0.1f, "walk");
    // Ten reports are 1 from Play plus 3 for each of three cycles. The first end runs the first
    // callback, the successor uses up another, and the cycle end left over finds nothing
    // registered, so both counts stay at 1. If the first were removed after it ran, it would take
    // its successor along and second would stay 0.
    StepUntilFrames(world, r.frames, 10);  // three cycle ends
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

// Clear drops the sequences, the play and the forced flag; placements, completion events, the
// playing key, the mode and the frame index stay.
TEST(ZarnAnimation, ClearKeepsPlacementsEventsKeyModeAndFrame) {
    World world;
    WorldRole r;
    auto placements = std::make_shared<PlacementMap>(PlacementMap{{"walk_0", {12, -8}}});
    r.anim->SetPlacement(placements);
    int completions = 0;
    r.anim->OnStepComplete([&] { ++completions; }, "walk");
    r.anim->Play(0.1f, "walk", true);
    // Stops before frame 2, so no cycle has ended and completions is still 0 when Clear runs.
    StepUntilFrames(world, r.frames, 3);  // 0 0 1
    r.anim->mode = ZarnAnimation::PlayMode::Set;
    r.anim->Clear();
    EXPECT_EQ(r.anim->placementMap(), placements);
    EXPECT_EQ(r.anim->playingKey(), "walk");
    EXPECT_EQ(r.anim->mode, ZarnAnimation::PlayMode::Set);
    // curFrame is the frame the next tick will show, not the one on screen: after the reports 0 0
    // 1 it is already 2.
    EXPECT_EQ(r.anim->curFrame, 2);
    EXPECT_FALSE(r.anim->isForced());
    EXPECT_FALSE(r.anim->HaveKey("walk"));

    // The mode survived Clear, so it has to go back to Auto before the timer can advance frames
    // again. The sequence was dropped and must be set again too.
    r.anim->mode = ZarnAnimation::PlayMode::Auto;
    r.anim->SetFrames("walk", r.walk, false);
    r.anim->Play(0.1f, "walk");
    // The count includes the three reports from before Clear: 3 + 4 = 7.
    StepUntilFrames(world, r.frames, 7);  // 0 | 0 1 2: the kept event fires
    EXPECT_EQ(completions, 1);
}

// A callback given to OnStepComplete stays registered after it runs, unlike one given to
// OnComplete. Ten reports cover three cycle ends, hence 3.
TEST(ZarnAnimation, RepeatingCompletionFiresAtEveryCycleEnd) {
    World world;
    WorldRole r;
    int repeats = 0;
    r.anim->OnStepComplete([&] { ++repeats; }, "walk");
    r.anim->Play(0.1f, "walk");
    StepUntilFrames(world, r.frames, 10);  // 0 | 0 1 2 | 0 1 2 | 0 1 2
    EXPECT_EQ(repeats, 3);
}

TEST(ZarnAnimation, IntervalIsMeasuredInRealTimeAndRoundedUpToFixedSteps) {
    World world;
    WorldRole r;
    r.anim->Play(0.05f, "walk");
    // 0.05 s at 0.02 s steps: a tick every third step.
    world.StepFrames(3, kStep);
    EXPECT_EQ(r.frames.size(), 2u);
    world.StepFrames(2, kStep);
    // Five steps are 0.1 s, twice the interval, yet there has been only one tick. The wait starts
    // anew from the last tick and the part beyond 0.05 s is not carried over, so the second tick
    // comes at step six.
    EXPECT_EQ(r.frames.size(), 2u);
    world.Step(kStep);
    EXPECT_EQ(r.frames.size(), 3u);
}

// The third argument of Play forces the play and the fourth continues it. Continuing the key that
// is already playing changes the interval and the forced flag and leaves the frame, the sprite and
// the callbacks alone.
TEST(ZarnAnimation, ContinuingThePlayingKeyKeepsTheFrame) {
    World world;
    WorldRole r;
    r.anim->Play(0.1f, "walk");
    StepUntilFrames(world, r.frames, 3);  // 0 0 1
    const int32_t frame = r.anim->curFrame;
    r.anim->Play(0.04f, "walk", true, true);
    EXPECT_EQ(r.anim->curFrame, frame);
    EXPECT_EQ(r.anim->playSpeed(), 0.04f);
    EXPECT_TRUE(r.anim->isForced());
    EXPECT_EQ(r.frames.size(), 3u);           // no restart, no callback
    r.anim->Play(0.1f, "walk", true, false);  // not continuing: restarts
    EXPECT_EQ(r.anim->curFrame, 0);
    EXPECT_EQ(r.frames.back(), 0);
}

// While a forced play holds, a plain Play is ignored and its key is not stored; another forced
// Play does replace it. Reaching the end of a cycle does not lift the hold, but Clear does.
TEST(ZarnAnimation, ForcedPlaysHoldUntilClear) {
    World world;
    WorldRole r;
    r.anim->SetFrames("atk", MakeSprites("atk_", 2), false);
    r.anim->Play(0.1f, "atk", true);
    r.anim->Play(0.1f, "walk");
    EXPECT_EQ(r.anim->playingKey(), "atk");
    r.anim->Play(0.1f, "walk", true);
    EXPECT_EQ(r.anim->playingKey(), "walk");
    EXPECT_TRUE(r.anim->isForced());
    // The reports are atk's 0, walk's 0 from its forced start, then 0 1 2 0 1 2, so walk has ended
    // two cycles by now and is still forced.
    StepUntilFrames(world, r.frames, 8);  // completion does not release it
    r.anim->Play(0.1f, "atk");
    EXPECT_EQ(r.anim->playingKey(), "walk");

    r.anim->Clear();
    EXPECT_FALSE(r.anim->isForced());
    EXPECT_FALSE(r.anim->HaveKey("walk"));
    EXPECT_FALSE(r.anim->playedSprites());
    r.anim->Play(0.1f, "idle");  // unknown key: stored, nothing played
    EXPECT_EQ(r.anim->playingKey(), "idle");
    // Counted after the unknown key was played, so the 0.6 s that follow, six intervals long, must
    // add nothing.
    const size_t reported = r.frames.size();
    world.StepFrames(30, kStep);
    EXPECT_EQ(r.frames.size(), reported);
}

// A key with no sequence still becomes the playing key, but the renderer is not cleared and keeps
// the sprite it had.
TEST(ZarnAnimation, UnknownKeyLeavesTheLastSpriteInPlace) {
    World world;
    WorldRole r;
    r.anim->Play(0.1f, "walk");
    r.anim->Play(0.1f, "missing");
    EXPECT_EQ(r.shown(), 0);
    EXPECT_EQ(r.anim->playingKey(), "missing");
    world.StepFrames(20, kStep);
    EXPECT_EQ(r.shown(), 0);
}

TEST(ZarnAnimation, SetModeStopsTheTimerFromAdvancing) {
    World world;
    WorldRole r;
    r.anim->Play(0.04f, "walk");
    r.anim->SetMode(ZarnAnimation::PlayMode::Set);
    world.StepFrames(20, kStep);
    // The 0.4 s spent in Set mode would hold several 0.04 s intervals, yet the one report is still
    // the one from Play.
    EXPECT_EQ(r.frames, std::vector<int>{0});
    r.anim->SetMode(ZarnAnimation::PlayMode::Auto);
    StepUntilFrames(world, r.frames, 2);
    // Going back to Auto resumes the same play without a new Play call. curFrame did not move in
    // the meantime, so the first tick reports frame 0 again.
    EXPECT_EQ(r.frames, (std::vector<int>{0, 0}));
}

// The callback calls Play from inside the tick that ends walk. That tick must then neither draw
// walk's last sprite over idle's first nor advance the new sequence's curFrame, which the checks
// after five reports confirm.
TEST(ZarnAnimation, CompletionCallbackMayStartAnotherSequence) {
    World world;
    WorldRole r;
    SpriteList idle = MakeSprites("idle_", 2);
    r.anim->SetFrames("idle", idle, false);
    r.anim->OnComplete([&] { r.anim->Play(0.1f, "idle"); }, "walk");
    r.anim->Play(0.1f, "walk");
    StepUntilFrames(world, r.frames, 5);  // 0 0 1 2, then idle's 0 at once
    EXPECT_EQ(r.anim->playingKey(), "idle");
    EXPECT_EQ(r.anim->curFrame, 0);
    EXPECT_EQ(r.renderer->sprite(), idle[0]);
    StepUntilFrames(world, r.frames, 7);
    // After idle's immediate 0 its first tick repeats 0 and the next gives 1, just as for a
    // sequence started from outside a callback.
    EXPECT_EQ(r.frames, (std::vector<int>{0, 0, 1, 2, 0, 0, 1}));
}

TEST(ZarnAnimation, PlacementTextPlacesTheFrame) {
    World world;
    WorldRole r;
    auto sprite = MakeSprite("hero_0", 40, 60);
    r.anim->SetFrames("hero", {sprite, MakeSprite("hero_1", 40, 60)}, false);
    // The rate has to be set before the text is read, because it is multiplied into the values at
    // that moment.
    r.anim->SetScaleRate(4);
    r.anim->SetPlacement(TextAssetList{Text("hero_0", "12\r\n-8\r\n"), Text("short", "5")});
    r.anim->Play(0.1f, "hero");
    // The text gives x = 12 * 4 = 48 and, with the sign turned, y = 8 * 4 = 32. Half the 40 x 60
    // sprite is added to x and taken from y: 48 + 20 = 68 and 32 - 30 = 2, which at 100 pixels per
    // unit is 0.68 and 0.02.
    ExpectNear(r.body->transform()->localPosition(), {0.68f, 0.02f, 0});
    // An asset with a single line has no y value, so it gets no entry and raises no error.
    EXPECT_FALSE(r.anim->placementMap()->contains("short"));
    r.anim->SetSprite(MakeSprite("hero_1"));  // no entry: back to the origin
    ExpectNear(r.body->transform()->localPosition(), {0, 0, 0});
}

TEST(ZarnAnimation, PlacementReadsAndTheirFailures) {
    World world;
    WorldRole r;
    // Later assets of the same name win; the scale applies at reading time.
    r.anim->SetPlacement(TextAssetList{Text("a", "1\n2"), Text("a", "3\n4\nignored"), nullptr});
    // The second "a" replaces the first: 3 * 4 = 12, and 4 becomes -16 as y changes sign. The rate
    // of 4 is the default here. The third line and the null asset are skipped.
    EXPECT_EQ(r.anim->placementMap()->at("a").x, 12.0f);
    EXPECT_EQ(r.anim->placementMap()->at("a").y, -16.0f);
    const auto kept = r.anim->placementMap();
    EXPECT_THROW(r.anim->SetPlacement(TextAssetList{Text("b", "1\nx")}), engine::FormatError);
    // The failed read leaves the same map object in place, so a bad text cannot leave the animator
    // with half of a new map.
    EXPECT_EQ(r.anim->placementMap(), kept);
    r.anim->SetPlacement(std::shared_ptr<PlacementMap>());  // none: unchanged
    EXPECT_EQ(r.anim->placementMap(), kept);
    auto given = std::make_shared<PlacementMap>(PlacementMap{{"z", Vector2(1, 1)}});
    r.anim->SetPlacement(given);
    // A ready map is held by pointer, not copied, and its values are not scaled.
    EXPECT_EQ(r.anim->placementMap(), given);
    r.anim->SetScaleRate(2);
    EXPECT_EQ(r.anim->placementMap()->at("z").x, 1.0f);  // read maps keep their values
}

TEST(ZarnAnimation, SingleFrameCallsClampTheIndexAndSetTheSpriteOnly) {
    World world;
    WorldRole r;
    const int n = static_cast<int>(r.walk.size());
    // With three sprites, -3 becomes 0, while 3 and 8 become 2.
    const std::pair<int, int> cases[] = {
        {-3, 0}, {0, 0}, {n - 1, n - 1}, {n, n - 1}, {n + 5, n - 1}};
    // A timed play would move the body to its placement; this position shows that the single-frame
    // call leaves the transform alone.
    r.body->transform()->SetLocalPosition({5, 5, 5});
    for (auto [index, expected] : cases) {
        r.anim->Play("walk", index);
        EXPECT_EQ(r.shown(), expected) << index;
    }
    EXPECT_TRUE(r.frames.empty());
    EXPECT_EQ(r.anim->curFrame, 0);
    ExpectNear(r.body->transform()->localPosition(), {5, 5, 5});
    r.anim->Play("missing", 1);
    // An unknown key changes nothing, so the sprite from the last case is still shown.
    EXPECT_EQ(r.shown(), n - 1);
}

TEST(ZarnAnimation, FlippingTheParentOnceAndBack) {
    World world;
    WorldRole r;
    r.role->transform()->SetLocalPosition({3, 4, 7});
    r.anim->SetHorizontalFlipPic(false);  // unflipped: nothing changes
    ExpectNear(r.role->transform()->localPosition(), {3, 4, 7});
    r.anim->SetHorizontalFlipPic(true);
    // Moved while flipped, so the next checks can tell an ignored second flip from one that
    // touches the parent again.
    r.role->transform()->SetLocalPosition({9, 9, 9});
    r.anim->SetHorizontalFlipPic(true);  // already flipped: ignored
    ExpectNear(r.role->transform()->localPosition(), {9, 9, 9});
    ExpectNear(r.role->transform()->localScale(), {-1, 1, 1});
    r.anim->SetHorizontalFlipPic(false);
    // Flipping back restores the x and y the parent had before the flip and sets z to 0. The 9 9 9
    // set in between is lost, and so is the earlier z of 7.
    ExpectNear(r.role->transform()->localPosition(), {3, 4, 0});
    ExpectNear(r.role->transform()->localScale(), {1, 1, 1});
    r.anim->SetHorizontalFlipPic(true);
    ExpectNear(r.role->transform()->localPosition(), {3, 4, 0});
    r.anim->Clear();  // restores the parent
    EXPECT_FALSE(r.anim->isFlipped());
    ExpectNear(r.role->transform()->localScale(), {1, 1, 1});
}

// The flag is set even when there is no parent to mirror, and the object's own scale is not used
// instead.
TEST(ZarnAnimation, FlippingWithoutAParentChangesNothing) {
    World world;
    auto* lone = engine::SceneObject::Create("lone");
    auto* anim = lone->AddComponent<ZarnAnimation>();
    anim->SetHorizontalFlipPic(true);
    EXPECT_TRUE(anim->isFlipped());
    ExpectNear(lone->transform()->localScale(), {1, 1, 1});
}

// Works in place and hands back the list it was given. It renames the sprite objects themselves,
// so other holders see the new name. The text is removed wherever it occurs, as "(Clone)x(Clone)"
// becoming "x" shows; a null entry is skipped and a null list gives null.
TEST(ExtendRoleAnition, ClearCloneStripsTheCopySuffix) {
    SpriteList sprites = {MakeSprite("run_0(Clone)"), MakeSprite("run_1"),
                          MakeSprite("(Clone)x(Clone)"), nullptr};
    EXPECT_EQ(extendRoleAnition::ClearClone(&sprites), &sprites);
    EXPECT_EQ(sprites[0]->name(), "run_0");
    EXPECT_EQ(sprites[1]->name(), "run_1");
    EXPECT_EQ(sprites[2]->name(), "x");
    EXPECT_EQ(extendRoleAnition::ClearClone(nullptr), nullptr);

    World world;
    WorldRole r;
    auto copy = MakeSprite("hit_0(Clone)");
    // A true third argument applies the same renaming as the sequence is stored.
    r.anim->SetFrames("hit", {copy}, true);
    EXPECT_EQ(copy->name(), "hit_0");
}

TEST(ZarnAnimation, HorizontalAndVerticalCopiesMirrorThePixels) {
    auto texture = std::make_shared<engine::Texture>(3, 2);
    std::vector<engine::Color32> pixels;
    // The red channel carries the pixel's index, so the order of the reds afterwards tells where
    // each pixel went.
    for (uint8_t i = 0; i < 6; ++i)
        pixels.push_back({i, 0, 0, 255});
    texture->SetPixels32(pixels);  // rows (0 1 2) and (3 4 5)
    engine::Sprite sprite("frame", texture, engine::Rect(0, 0, 3, 2), {1, 1});

    auto mirrored = ZarnAnimation::HorizontalFlipPic(sprite);
    ASSERT_TRUE(mirrored);
    EXPECT_NE(mirrored->texture(), texture);
    std::vector<uint8_t> reds;
    for (auto& p : mirrored->texture()->GetPixels32())
        reds.push_back(p.r);
    EXPECT_EQ(reds, (std::vector<uint8_t>{2, 1, 0, 5, 4, 3}));
    EXPECT_EQ(mirrored->rect(), sprite.rect());
    // The pivot is copied as it is and not mirrored along with the pixels.
    EXPECT_EQ(mirrored->pivot().x, 1.0f);
    EXPECT_EQ(mirrored->name(), "frame");

    auto upside = ZarnAnimation::VerticalFlipPic(*texture);
    reds.clear();
    for (auto& p : upside->GetPixels32())
        reds.push_back(p.r);
    EXPECT_EQ(reds, (std::vector<uint8_t>{3, 4, 5, 0, 1, 2}));

    // Comes last because both copies read the source pixels, which a texture that is not readable
    // refuses.
    texture->SetReadable(false);
    EXPECT_THROW(ZarnAnimation::HorizontalFlipPic(sprite), engine::InvalidOperationError);
    EXPECT_THROW(ZarnAnimation::VerticalFlipPic(*texture), engine::InvalidOperationError);
}

// ---- the UI twin ----

struct UiRole {
    engine::SceneObject* role = engine::SceneObject::CreateUI("role");
    engine::SceneObject* body = engine::SceneObject::CreateUI("body", role->transform());
    engine::Image* image = body->AddComponent<engine::Image>();
    ZarnUIAnimation* anim = body->AddComponent<ZarnUIAnimation>();
    // The two sizes differ so that a frame change shows up in the rect's size.
    SpriteList walk = {MakeSprite("ui_0", 40, 60), MakeSprite("ui_1", 20, 30)};
    std::vector<int> frames;

    UiRole() {
        anim->SetFrames("walk", walk);
        anim->OnFrame([this](int32_t f) { frames.push_back(f); });
    }
};

// Shows how the UI animator differs from the world one: the placement is not multiplied by a rate,
// y only changes sign (-8 gives 8), and no half sprite size is added. The rect takes the sprite's
// size on every timed frame.
TEST(ZarnUIAnimation, ShowsFramesAtNativeSizeWithUnscaledPlacements) {
    World world;
    UiRole r;
    r.anim->SetPlacement(TextAssetList{Text("ui_0", "12\r\n-8\r\n")});
    r.anim->Play(0.1f, "walk");
    EXPECT_EQ(r.image->sprite(), r.walk[0]);
    auto* rect = r.body->rectTransform();
    EXPECT_EQ(rect->sizeDelta().x, 40.0f);
    EXPECT_EQ(rect->sizeDelta().y, 60.0f);
    EXPECT_EQ(rect->anchoredPosition().x, 12.0f);
    EXPECT_EQ(rect->anchoredPosition().y, 8.0f);
    EXPECT_EQ(rect->pivot().x, 0.0f);  // top left
    EXPECT_EQ(rect->pivot().y, 1.0f);
    StepUntilFrames(world, r.frames, 3);  // 0 0 1
    EXPECT_EQ(r.image->sprite(), r.walk[1]);
    EXPECT_EQ(rect->sizeDelta().x, 20.0f);
    // ui_1 has no placement entry, so the position goes back to the origin instead of keeping 12.
    EXPECT_EQ(rect->anchoredPosition().x, 0.0f);
}

TEST(ZarnUIAnimation, EveryPlayRestartsAndSingleFramesDoNotResize) {
    World world;
    UiRole r;
    r.anim->Play(0.1f, "walk");
    StepUntilFrames(world, r.frames, 3);
    r.anim->Play(0.1f, "walk");
    EXPECT_EQ(r.anim->curFrame, 0);
    // The last report was 1 before this call, so the 0 proves a restart although the key was
    // already playing.
    EXPECT_EQ(r.frames.back(), 0);
    const Vector2 size = r.body->rectTransform()->sizeDelta();
    r.anim->PlayFrame("walk", 9);
    EXPECT_EQ(r.image->sprite(), r.walk[1]);
    // Index 9 is clamped to 1, which shows the 20 wide sprite while the rect keeps the 40 set for
    // ui_0.
    EXPECT_EQ(r.body->rectTransform()->sizeDelta().x, size.x);
}

// The UI flip moves the parent as well as mirroring it: 10 + 50 = 60, y unchanged. Flipping back
// takes it to 10 again, so repeated flips do not add up.
TEST(ZarnUIAnimation, FlipMovesTheParentAnchoredPositionFiftyToTheRight) {
    World world;
    UiRole r;
    r.role->rectTransform()->SetAnchoredPosition({10, 20});
    r.anim->SetHorizontalFlipPic(true);
    EXPECT_EQ(r.role->rectTransform()->anchoredPosition().x, 60.0f);
    EXPECT_EQ(r.role->rectTransform()->anchoredPosition().y, 20.0f);
    ExpectNear(r.role->transform()->localScale(), {-1, 1, 1});
    r.anim->SetHorizontalFlipPic(false);
    EXPECT_EQ(r.role->rectTransform()->anchoredPosition().x, 10.0f);
    ExpectNear(r.role->transform()->localScale(), {1, 1, 1});
}

}  // namespace
}  // namespace keel
