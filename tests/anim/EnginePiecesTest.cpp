// The engine pieces the animators stand on: the tween package, cameras and renderer visibility,
// built-in sprite resources and the animation-clip player.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "AnimFixtures.h"
#include "engine/Handle.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/camera/Camera.h"
#include "engine/clip/ClipPlayer.h"
#include "engine/sprite/Resources.h"
#include "engine/sprite/SpriteRenderer.h"
#include "engine/test/World.h"
#include "engine/tween/Tweener.h"

namespace keel::engine {
namespace {

using animtest::ExpectNear;
using animtest::MakeSprite;
using test::World;

// ---- tween package ----

TEST(TweenPackage, ValueTweenRunsFromTheGetterToTheEndWithCallbacks) {
    World world;
    double value = 10;
    int updates = 0, completions = 0;
    // The getter reads the same variable the setter writes, so the start value must be sampled
    // once; reading it again each frame would bend the straight line from 10 to 20.
    auto tween = Tweens::To<double>([&] { return value; }, [&](double v) { value = v; }, 20.0, 1);
    tween->SetEase(TweenEase::Linear).OnUpdate([&] { ++updates; }).OnComplete([&] {
        ++completions;
    });
    EXPECT_EQ(tween->ease(), TweenEase::Linear);
    world.StepFrames(5, 0.1f);
    EXPECT_NEAR(value, 15.0, 1e-5);
    // Five of these six frames finish the second. The sixth must add neither an update nor a
    // completion, hence the 10 and 1 below.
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
    // No ease was set, so this is the package's default. At half time it has covered 1 - 0.5 * 0.5
    // = 0.75 of the way, where a linear tween would show 1350.
    EXPECT_EQ(tween->ease(), kDefaultTweenEase);
    world.Step(0.5f);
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
    // The start of a cycle wins on a Restart seam: at 1.0 s the value is already 0, and only the
    // last cycle shows its end value 1. Yoyo turns round instead, so three loops go up, down and
    // up and rest at 1. A count of -1 never ends.
    const Case cases[] = {
        {TweenLoop::Restart,
         2,
         {0.5f, 0, 0.5f, 1, 1}},  // a frame on the seam starts the next cycle
        {TweenLoop::Yoyo, 3, {0.5f, 1, 0.5f, 0, 0.5f, 1, 1}},
        {TweenLoop::Yoyo, -1, {0.5f, 1, 0.5f, 0, 0.5f, 1, 0.5f, 0}},
    };
    for (const Case& c : cases) {
        // A fresh world for each case, so the endless tween of one case does not run on into the
        // next.
        World world;
        float value = 0;
        auto tween = Tweens::To<float>([] { return 0.0f; }, [&](float v) { value = v; }, 1.0f, 1);
        tween->SetLoops(c.loops, c.kind).SetEase(TweenEase::Linear);
        std::vector<float> seen;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            world.Step(0.5f);
            seen.push_back(value);
        }
        // Exact comparison works because steps of 0.5 and the values they give have exact binary
        // forms.
        EXPECT_EQ(seen, c.expected) << c.loops;
        // Every finite case has a frame left over after its end, so only the endless one may still
        // be active.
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
    // A whole tween length passes while paused. After Play one frame moves the value from 0.25 to
    // 0.5, so the paused time is not caught up.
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
    // The second argument asks for completion: x jumps to 5, then the completion and kill
    // callbacks each run once. The return value counts the tweens killed for this target.
    EXPECT_EQ(Tweens::Kill(a->transform(), true), 1);  // jumps to the end
    EXPECT_EQ(a->transform()->localPosition().x, 5.0f);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(kills, 1);
    // tb keeps the tween object alive beyond its target, so its state can still be read after the
    // two seconds below.
    Destroy(b);
    world.StepFrames(20, 0.1f);
    EXPECT_FALSE(tb->isActive());
    EXPECT_EQ(completions, 1);  // a destroyed target ends its tween without completion
}

// Callbacks that kill tweens while the runner is in a pass: the pass still reaches every other
// tween, a kill of everything kills everything, and no tween is freed while it runs (the tweens
// below are held by the runner only; an address-sanitizer build reports a freed one).
TEST(TweenPackage, CallbacksKillingTweensDuringAPass) {
    using Movers = Transform* const (&)[4];
    struct Case {
        const char* name;
        void (*wireFirst)(Tweener& first, Movers t);  // the first mover's tween
        bool killAll;                                  // Tweens::KillAll() before the frame
        float moved[4];                                // x of each mover after one 0.1 s frame
    };
    // A linear move to 5 in one second covers 0.5 in a 0.1 s frame. When the first update kills
    // every tween, its own mover has already moved, while the other three have not had their turn
    // and stay at 0.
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
        // Outside a frame pass, so in the third case the nested kill from the kill callback
        // happens while this call is still going through the tweens.
        if (c.killAll) Tweens::KillAll();
        world.Step(0.1f);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(t[i]->localPosition().x, c.moved[i], 1e-4f) << c.name << ", mover " << i;
        world.Step(0.1f);
        // Mover 0 is left out because its tween is killed in the first case and stays at 0.5. The
        // others double their way if alive, from 0.5 to 1.0, or stay at 0 if killed.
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
    tween->SetEase(TweenEase::Linear).SetIgnoreTimeScale(true);
    // Stops scaled time, so only the tween told to ignore it advances: z goes from 3 halfway to 7,
    // which is 5.
    Time::SetTimeScale(0);
    world.Step(0.5f);
    ExpectNear(t->localPosition(), {1, 2, 5});
    // Follows scaled time and therefore waits at x = 1, while the same frame brings the z tween to
    // its end. Two tweens on one transform each write only their own axis.
    auto held = Tweens::LocalMoveX(t, 9, 1);
    world.Step(0.5f);
    EXPECT_EQ(t->localPosition().x, 1.0f);  // scaled time stands still
    EXPECT_EQ(t->localPosition().z, 7.0f);
    // The scale is set through a static call, so it is put back to normal before the test ends.
    Time::SetTimeScale(1);
    EXPECT_THROW(Tweens::LocalMoveX(nullptr, 1, 1), ArgumentError);
}

TEST(TweenPackage, PunchShakesAndReturnsToTheStartScale) {
    World world;
    auto* t = SceneObject::Create("p")->transform();
    t->SetLocalScale({2, 2, 2});
    bool done = false;
    // Pushes x by up to 0.5 from its start of 2, which gives the upper bound of 2.5 below. The y
    // part of the punch is 0, so y must hold 2 in every frame.
    auto tween = Tweens::PunchScale(t, {0.5f, 0, 0}, 1, 4, 0);
    tween->SetEase(TweenEase::Linear).OnComplete([&] { done = true; });
    float lowest = 2, highest = 2;
    for (int i = 0; i < 100; ++i) {
        world.Step(0.01f);
        lowest = std::min(lowest, t->localScale().x);
        highest = std::max(highest, t->localScale().x);
        EXPECT_EQ(t->localScale().y, 2.0f);
    }
    // A hundred additions of 0.01f can fall just short of one second in floating point; the extra
    // frame makes sure the tween has ended.
    world.Step(0.01f);
    EXPECT_TRUE(done);
    EXPECT_GT(highest, 2.3f);
    EXPECT_LE(highest, 2.5f);
    EXPECT_GE(lowest, 2.0f);  // elasticity 0: never swings back past the start
    ExpectNear(t->localScale(), {2, 2, 2});
}

TEST(TweenPackage, TweensOfAFinishedEngineAreEnded) {
    // Declared outside the block so that it outlives the world and can show what the world's end
    // did to it.
    std::shared_ptr<Tweener> tween;
    {
        World world;
        tween = Tweens::To<float>([] { return 0.0f; }, [](float) {}, 1.0f, 1);
    }
    EXPECT_FALSE(tween->isActive());
    World again;
    // The tween still held here must not be counted in the new world.
    EXPECT_EQ(Tweens::ActiveCount(), 0);
}

// ---- cameras and visibility ----

struct Watcher : Component {
    // Keeps the calls in order, so a test can detect a repeated call as well as a missing one.
    std::vector<std::string> seen;
    void OnBecameVisible() override { seen.push_back("visible"); }
    void OnBecameInvisible() override { seen.push_back("invisible"); }
};

// One camera and one sprite in front of it. The members are created in the order declared, so each
// object exists before components are added to it; a World must exist before the fixture.
struct ViewFixture {
    SceneObject* eye = SceneObject::Create("Main Camera");
    Camera* camera = eye->AddComponent<Camera>();
    SceneObject* thing = SceneObject::Create("thing");
    SpriteRenderer* renderer = thing->AddComponent<SpriteRenderer>();
    Watcher* watcher = thing->AddComponent<Watcher>();

    ViewFixture() {
        eye->SetTag("MainCamera");
        camera->SetOrthographic(true);
        camera->SetOrthographicSize(5);
        camera->SetAspect(2);  // view: x -10..10, y -5..5
        // Puts the plane z = 0 at depth 10, the third component expected from the conversions in
        // the tests.
        eye->transform()->SetLocalPosition({0, 0, -10});
        renderer->SetSprite(MakeSprite("s", 100, 100));  // one unit square, centred
    }
};

TEST(Cameras, MainCameraAndPointConversions) {
    World world;
    ViewFixture s;
    EXPECT_EQ(Camera::main(), s.camera);
    // The world point (10, 5) is the top right corner of the view, hence viewport (1, 1). The
    // third component is the distance from the camera: 0 - (-10) = 10, and 13 for a point at z =
    // 3.
    ExpectNear(s.camera->WorldToViewportPoint({10, 5, 0}), {1, 1, 10});
    ExpectNear(s.camera->WorldToViewportPoint({0, 0, 3}), {0.5f, 0.5f, 13});
    ExpectNear(s.camera->ViewportToWorldPoint({0, 0, 10}), {-10, -5, 0});
    // Has the same 2 to 1 shape as the camera. World x = -10 is the left edge, pixel 0, and y = 0
    // is half of 200, pixel 100.
    Screen::SetSize(400, 200);
    ExpectNear(s.camera->WorldToScreenPoint({-10, 0, 0}), {0, 100, 10});
    ExpectNear(s.camera->ScreenToWorldPoint({400, 200, 10}), {10, 5, 0});
    Screen::SetSize(1280, 720);

    auto* persp = SceneObject::Create("persp")->AddComponent<Camera>();
    // At 90 degrees the half height of the view equals the depth, as tan 45 degrees is 1. At depth
    // 2 the point (2, 2) is therefore the corner, and the top edge at depth 4 lies at y = 4.
    persp->SetFieldOfView(90);
    persp->SetAspect(1);
    ExpectNear(persp->WorldToViewportPoint({2, 2, 2}), {1, 1, 2});
    ExpectNear(persp->ViewportToWorldPoint({0.5f, 1, 4}), {0, 4, 4});
    EXPECT_TRUE(persp->CanSee(Bounds{{0, 0, 5}, {0.1f, 0.1f, 0.1f}}));
    EXPECT_FALSE(persp->CanSee(Bounds{{0, 0, -5}, {0.1f, 0.1f, 0.1f}}));  // behind
    // At depth 5 the view reaches only to x = 5, so a box around x = 9 is outside.
    EXPECT_FALSE(persp->CanSee(Bounds{{9, 0, 5}, {0.1f, 0.1f, 0.1f}}));   // to the side
    EXPECT_FALSE(persp->CanSee(Bounds{{0, 0, 2000}, {1, 1, 1}}));         // past far

    // The perspective camera is still active but lacks the MainCamera tag, so it does not step in
    // as the main one.
    s.eye->SetActive(false);
    EXPECT_EQ(Camera::main(), nullptr);
}

TEST(Cameras, RenderersHearWhenTheyComeIntoAndLeaveTheView) {
    World world;
    ViewFixture s;
    world.Step();
    EXPECT_TRUE(s.renderer->isVisible());
    EXPECT_EQ(s.watcher->seen, std::vector<std::string>{"visible"});

    struct Step {
        const char* what;
        std::function<void()> change;
        bool visible;
    };
    // The steps build on each other and must keep their order: each one undoes or replaces the
    // state before it, so visibility flips every time and exactly one new call is expected.
    const Step steps[] = {
        {"moved out",
         [&] {
             // The square is one unit wide and now spans 11.5 to 12.5, wholly beyond the right
             // edge at 10.
             s.thing->transform()->SetLocalPosition({12, 0, 0});
         },
         false},
        {"edge in view",
         [&] {
             // Spans 9.9 to 10.9: the centre is outside, but a strip of 0.1 is still in view, so
             // the bounds decide and not the position.
             s.thing->transform()->SetLocalPosition({10.4f, 0, 0});
         },
         true},
        {"renderer off", [&] { s.renderer->SetEnabled(false); }, false},
        {"renderer on", [&] { s.renderer->SetEnabled(true); }, true},
        {"no sprite", [&] { s.renderer->SetSprite(nullptr); }, false},
        {"sprite back", [&] { s.renderer->SetSprite(MakeSprite("t", 100, 100)); }, true},
        {"layer culled", [&] { s.camera->SetCullingMask(~(1u << 5)), s.thing->SetLayer(5); },
         false},
        {"layer drawn", [&] { s.thing->SetLayer(0); }, true},
        {"camera off", [&] { s.camera->SetEnabled(false); }, false},
    };
    // Starts at 1 for the "visible" heard in the first frame above.
    size_t heard = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        world.Step();
        EXPECT_EQ(s.renderer->isVisible(), step.visible);
        // Ends the test on a mismatch, since the next line reads the last element and needs one to
        // exist.
        ASSERT_EQ(s.watcher->seen.size(), ++heard);
        EXPECT_EQ(s.watcher->seen.back(), step.visible ? "visible" : "invisible");
        world.Step();  // no change: nothing new is heard
        EXPECT_EQ(s.watcher->seen.size(), heard);
    }
}

// A visibility hook that throws is logged; the object's other components still hear, and one that
// destroys the object stops nothing else.
TEST(Cameras, VisibilityHooksThatThrowOrDestroy) {
    struct Throws : Component {
        void OnBecameVisible() override { throw std::runtime_error("hook broke"); }
    };
    struct Destroys : Component {
        void OnBecameVisible() override { DestroyImmediate(sceneObject()); }
    };
    World world;
    ViewFixture s;
    auto* other = SceneObject::Create("other");
    other->AddComponent<SpriteRenderer>()->SetSprite(MakeSprite("o", 100, 100));
    other->AddComponent<Destroys>();
    // The raw pointer must not be used after the frame in which the object destroys itself; the
    // handle turns false instead.
    const Handle<SceneObject> otherAlive(other);
    s.thing->AddComponent<Throws>();
    // Added after the throwing component, while the fixture's own watcher was added before it, so
    // the exception is shown to cut off neither side.
    auto* late = s.thing->AddComponent<Watcher>();
    world.Step();
    EXPECT_TRUE(world.log().Contains(LogLevel::Error, "OnBecameVisible: hook broke"));
    EXPECT_EQ(s.watcher->seen, std::vector<std::string>{"visible"});
    EXPECT_EQ(late->seen, std::vector<std::string>{"visible"});
    EXPECT_FALSE(otherAlive);
}

TEST(Cameras, TiledDrawingSizeAndScaleShapeTheBounds) {
    World world;
    auto* object = SceneObject::Create("bar");
    auto* renderer = object->AddComponent<SpriteRenderer>();
    renderer->SetSprite(MakeSprite("bar", 200, 100));  // 2 x 1 units, pivot at the centre
    EXPECT_EQ(renderer->size().x, 2.0f);
    renderer->SetDrawMode(SpriteRenderer::DrawMode::Tiled);
    EXPECT_EQ(renderer->size().x, 2.0f);  // starts at the sprite's size
    // Overrides the drawing size only. Together with the x scale of 2 the width is 6 * 2 = 12,
    // centred on x = 1, so the bounds run from -5 to 7. The height stays 1, from -0.5 to 0.5.
    renderer->SetSize({6, 1});
    object->transform()->SetLocalPosition({1, 0, 0});
    object->transform()->SetLocalScale({2, 1, 1});
    const Bounds b = renderer->bounds();
    ExpectNear(b.min(), {-5, -0.5f, 0});
    ExpectNear(b.max(), {7, 0.5f, 0});
    // Leaving tiled mode drops the set width of 6 for the sprite's own 2.
    renderer->SetDrawMode(SpriteRenderer::DrawMode::Simple);
    EXPECT_EQ(renderer->size().x, 2.0f);
}

// ---- built-in resources ----

TEST(Resources, LoadAllGivesEverySpriteUnderAPathInOrder) {
    // The sprites sit in a store reached through static calls, so it is emptied both before and
    // after.
    Resources::Clear();
    auto a = MakeSprite("a"), b = MakeSprite("b"), c = MakeSprite("c"), d = MakeSprite("d");
    Resources::AddSprite("fx/hit/1", a);
    // Shares the leading letters but not the folder: a path matches by whole segments, so loading
    // fx/hit must leave this one out.
    Resources::AddSprite("fx/hitter/1", b);
    Resources::AddSprite("fx/hit", c);
    // The slashes at both ends are ignored, so this counts as fx/hit/deep/2 and is found at any
    // depth below fx/hit.
    Resources::AddSprite("/fx/hit/deep/2/", d);
    Resources::AddSprite("fx/none", nullptr);
    // The result follows the order of adding, with c, stored at the path itself, between the two
    // stored below it.
    EXPECT_EQ(Resources::LoadAllSprites("fx/hit"), (std::vector<std::shared_ptr<Sprite>>{a, c, d}));
    EXPECT_EQ(Resources::LoadAllSprites("fx/hit/"), Resources::LoadAllSprites("fx/hit"));
    EXPECT_TRUE(Resources::LoadAllSprites("fx/hi").empty());
    EXPECT_EQ(Resources::LoadAllSprites("").size(), 4u);
    EXPECT_EQ(Resources::LoadSprite("fx/hit"), c);
    EXPECT_EQ(Resources::LoadSprite("fx/missing"), nullptr);
    Resources::Clear();
    EXPECT_TRUE(Resources::LoadAllSprites("fx").empty());
}

// ---- animation-clip player ----

TEST(ClipPlayer, ReportsEventsAndEndsOnce) {
    World world;
    // The events are added out of time order on purpose; they must be reported by their time.
    auto clip = std::make_shared<AnimationClip>("attack", 1.0f);
    clip->AddEvent({0.5f, "Hit"});
    clip->AddEvent({0.0f, "Begin"});
    clip->AddEvent({1.0f, "End"});
    auto* player = SceneObject::Create("p")->AddComponent<ClipPlayer>();
    std::vector<std::string> heard;
    player->onEvent = [&](const ClipEvent& e) { heard.push_back(e.functionName); };
    ClipState* state = player->Play(clip);
    // A null state would crash the next lines, so the test stops here instead.
    ASSERT_NE(state, nullptr);
    int ends = 0;
    state->SetEndCallback([&] { ++ends; });
    // The event at time 0 is reported by the first frame, not by Play itself.
    world.Step(0.25f);
    EXPECT_EQ(heard, (std::vector<std::string>{"Begin"}));
    world.Step(0.25f);
    EXPECT_EQ(heard, (std::vector<std::string>{"Begin", "Hit"}));
    world.Step(0.25f);
    EXPECT_TRUE(player->isPlaying());
    EXPECT_EQ(ends, 0);
    // Reaches exactly 1.0 s, as four steps of 0.25 add up without rounding. The event at the very
    // end is still reported, and the clip ends in the same frame.
    world.Step(0.25f);
    EXPECT_EQ(heard, (std::vector<std::string>{"Begin", "Hit", "End"}));
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(player->isPlaying());
    EXPECT_FLOAT_EQ(state->normalizedTime(), 1.0f);
    world.StepFrames(3, 0.2f);
    EXPECT_EQ(ends, 1);
}

TEST(ClipPlayer, LoopingClipsWrapAndStopSkipsTheEndCallback) {
    World world;
    auto clip = std::make_shared<AnimationClip>("idle", 0.5f, true);
    clip->AddEvent({0.25f, "Blink"});
    auto* player = SceneObject::Create("p")->AddComponent<ClipPlayer>();
    int blinks = 0, ends = 0;
    player->onEvent = [&](const ClipEvent&) { ++blinks; };
    player->Play(clip)->onEnd = [&] { ++ends; };
    // One second over a clip of 0.5 s: the event at 0.25 is passed at 0.25 s and again at 0.75 s.
    // Wrapping round is not an end, so ends must stay 0.
    world.StepFrames(10, 0.1f);  // two whole cycles
    EXPECT_EQ(blinks, 2);
    EXPECT_TRUE(player->isPlaying());
    player->Stop();
    world.StepFrames(10, 0.1f);
    EXPECT_EQ(blinks, 2);
    EXPECT_EQ(ends, 0);
    EXPECT_EQ(player->Play(nullptr), nullptr);
    // Playing again restarts the same state.
    ClipState* again = player->Play(clip);
    // The player keeps one state per clip, found by the clip's name, and Play sets its time back
    // to 0.
    EXPECT_EQ(again, player->GetState("idle"));
    EXPECT_EQ(again->time(), 0.0f);
}

TEST(ClipPlayer, EndCallbackMayStopThePlayerAndPlayAnother) {
    World world;
    auto once = std::make_shared<AnimationClip>("once", 0.1f);
    auto next = std::make_shared<AnimationClip>("next", 1.0f);
    auto* player = SceneObject::Create("p")->AddComponent<ClipPlayer>();
    // The callback changes the player while it is still handling the end of the first clip, so the
    // player must not clear its current clip afterwards.
    player->Play(once)->SetEndCallback([&] {
        player->Stop();
        player->Play(next);
    });
    // Overshoots the 0.1 s clip, so the end callback runs within this single frame.
    world.Step(0.2f);
    ASSERT_NE(player->current(), nullptr);
    EXPECT_EQ(player->current()->name(), "next");
}

}  // namespace
}  // namespace keel::engine
