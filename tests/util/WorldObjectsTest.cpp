// Scene-world helpers: placing an object under the pointer's ray, world points on screen and in
// UI space, the main camera's viewport, atlas sprites, cropping a sprite renderer, clip events,
// particle play time and clip end callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Errors.h"
#include "engine/Input.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/Transform.h"
#include "engine/camera/Camera.h"
#include "engine/clip/ClipPlayer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/physics/BoxCollider.h"
#include "engine/sprite/SpriteAtlas.h"
#include "engine/sprite/SpriteRenderer.h"
#include "engine/test/World.h"
#include "support/NearExpect.h"
#include "util/UtilsExtend.h"

namespace keel {
namespace {

using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
using keel::test::ExpectNear;

// A main camera over a 1280 x 720 screen.
class WorldHelpers : public ::testing::Test {
protected:
    // platForm is a static that outlives a single test, so its value is saved here and put back in
    // TearDown; between the two a test may overwrite it freely. The camera carries the MainCamera
    // tag because the helpers find it that way: the tests that remove the tag or switch the camera
    // off expect a null reference error.
    void SetUp() override {
        engine::Screen::SetSize(1280, 720);
        auto* object = SceneObject::Create("camera");
        object->SetTag("MainCamera");
        camera = object->AddComponent<engine::Camera>();
        savedPlatform = UtilsExtend::platForm;
    }
    void TearDown() override { UtilsExtend::platForm = savedPlatform; }

    // World (x, y) on the same screen pixel, 10 units in front.
    void PixelCamera() {
        // The orthographic size is half the visible height, so 360 shows 720 world units on 720
        // pixels, one unit a pixel. With the camera at (640, 360), world (0, 0) falls on the lower
        // left corner of the screen, and z -10 gives an object at z 0 a depth of 10.
        camera->SetOrthographic(true);
        camera->SetOrthographicSize(360);
        camera->transform()->SetPosition({640, 360, -10});
    }
    // Looking straight down from 10 units above the origin.
    void TopDownCamera() {
        // The pitch of 90 degrees makes the ray through the screen centre run down the y axis, so
        // a hit there has x and z at 0 and its y tells which box was struck.
        camera->transform()->SetPosition({0, 10, 0});
        camera->transform()->SetEulerAngles({90, 0, 0});
    }
    // Adds a box 1 unit high around the given point, so its top lies 0.5 above it: at y -3 the ray
    // from above strikes y -2.5. The collider is returned so that a test can switch it off later.
    engine::BoxCollider* Ground(const Vector3& at, const std::string& tag) {
        auto* object = SceneObject::Create("ground");
        object->SetTag(tag);
        object->transform()->SetPosition(at);
        auto* box = object->AddComponent<engine::BoxCollider>();
        box->SetSize({2, 1, 2});
        return box;
    }

    engine::test::World world;
    engine::Camera* camera = nullptr;
    int savedPlatform = 0;
};

TEST_F(WorldHelpers, ObjCastRayPositionUsesTheMouseOnDesktopsAndTheFirstTouchElsewhere) {
    TopDownCamera();
    Ground({0, 0, 0}, "Ground");   // under the screen centre, top at y 0.5
    Ground({3, -2, 3}, "Ground");  // lower, elsewhere on screen
    const Vector3 centre{640, 360, 0};
    // (3, -1.5, 3) is the middle of the second box's top, -2 + 0.5. Projecting it through the
    // camera gives the pixel to touch without working out the field of view by hand.
    const Vector3 other = camera->WorldToScreenPoint({3, -1.5f, 3});
    struct Case {
        int platform;
        Vector3 expected;
    };
    // The object is set 0.1 above the point that was hit: 0.5 + 0.1 = 0.6 on the centre box and
    // -1.5 + 0.1 = -1.4 on the lower one.
    const Vector3 overCentre{0, 0.6f, 0}, overOther{3, -1.4f, 3};
    // Platforms 2 and 7 must follow the mouse and the others listed, 0 included, the first touch.
    // The mouse and that touch point at different boxes, so reading the wrong source shows up as
    // the wrong position.
    const Case cases[] = {{2, overCentre}, {7, overCentre}, {11, overOther},
                          {8, overOther},  {13, overOther}, {0, overOther}};
    engine::Input::MoveMouse(Vector2(centre));
    engine::Input::TouchDown(0, Vector2(other));
    // The second finger rests on the centre box, so taking a touch other than index 0 would give
    // the mouse's result and fail the touch cases.
    engine::Input::TouchDown(1, Vector2(centre));
    world.Step();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.platform);
        UtilsExtend::platForm = c.platform;
        auto* mover = SceneObject::Create("mover")->transform();
        // A start far from both expected places makes a mover that was left alone fail the case.
        mover->SetPosition({50, 50, 50});
        UtilsExtend::ObjCastRayPosition(mover, "Ground");
        // The touch position went from world to screen and comes back through a ray in floats,
        // hence the wider tolerance.
        ExpectNear(mover->position(), c.expected, 1e-3f);
    }
}

TEST_F(WorldHelpers, ObjCastRayPositionLeavesTheObjectUnlessTheNearestHitHasTheTag) {
    TopDownCamera();
    Ground({0, -3, 0}, "Ground");
    auto* roof = Ground({0, 0, 0}, "Roof");  // nearer, above the ground
    UtilsExtend::platForm = 2;
    engine::Input::MoveMouse({640, 360});
    world.Step();
    // The mover starts at the origin, which differs from both positions a hit could give here (0.6
    // and -2.4 in y), so an untouched object can be told from a placed one.
    auto* mover = SceneObject::Create("mover")->transform();
    UtilsExtend::ObjCastRayPosition(mover, "Ground");
    ExpectNear(mover->position(), {0, 0, 0});  // the roof is nearest and is not ground
    UtilsExtend::ObjCastRayPosition(mover, "Roof");
    ExpectNear(mover->position(), {0, 0.6f, 0});
    // With the roof's collider off the ray reaches the ground, whose top is at -3 + 0.5 = -2.5,
    // and 0.1 above that is -2.4. No step lies in between: the ray must see the change at once.
    roof->SetEnabled(false);
    UtilsExtend::ObjCastRayPosition(mover, "Ground");
    ExpectNear(mover->position(), {0, -2.4f, 0});
    engine::Input::MoveMouse({10, 10});  // over nothing
    world.Step();
    UtilsExtend::ObjCastRayPosition(mover, "Ground");
    ExpectNear(mover->position(), {0, -2.4f, 0});

    // A touch platform without a touch is the engine's touch-index error.
    UtilsExtend::platForm = 11;
    EXPECT_THROW(UtilsExtend::ObjCastRayPosition(mover, "Ground"), engine::IndexError);
    // The platform is still 11 and there is still no touch, so expecting the null reference error
    // here also fixes the order: the missing object is noticed before the touch is read.
    EXPECT_THROW(UtilsExtend::ObjCastRayPosition(nullptr, "Ground"), engine::NullReferenceError);
    // The platform goes back to the mouse first, because on 11 the missing touch could raise its
    // own error and hide the one for the missing camera.
    camera->sceneObject()->SetTag("Untagged");
    UtilsExtend::platForm = 2;
    EXPECT_THROW(UtilsExtend::ObjCastRayPosition(mover, "Ground"), engine::NullReferenceError);
}

TEST_F(WorldHelpers, WorldPointsOnScreenAndInUiSpace) {
    PixelCamera();
    auto* obj = SceneObject::Create("hero")->transform();
    obj->SetPosition({100, 50, 0});
    auto* panel = SceneObject::Create("panel")->transform();
    panel->SetPosition({640, 360, 0});
    // The panel's space takes off its position and then divides by its scale: (100 - 640) / 2 =
    // -270 and (50 - 360) / 2 = -155. The depth stays 10 because the panel has z 0 and z scale 1.
    panel->SetLocalScale({2, 2, 1});
    // Screen (100, 50) at depth 10, in the panel's space.
    ExpectNear(UtilsExtend::ObjPositonToUILocalPosition(obj, panel), {-270, -155, 10});

    // Through a perspective camera and back lands where it started.
    camera->SetOrthographic(false);
    camera->transform()->SetPosition({0, 8, -4});
    camera->transform()->SetEulerAngles({65, 0, 0});
    // Under perspective the way back depends on the depth kept in the screen point's z. If that
    // were lost, the same pixel would lead to another world point, which an orthographic camera
    // looking along z would show in z alone.
    obj->SetPosition({1, 0.5f, 2});
    ExpectNear(UtilsExtend::ObjPositonToUILocalPosition(obj), {1, 0.5f, 2}, 1e-3f);

    EXPECT_THROW(UtilsExtend::ObjPositonToUILocalPosition(nullptr, panel),
                 engine::NullReferenceError);
    EXPECT_THROW(UtilsExtend::ObjPositonToUILocalPosition(obj, nullptr),
                 engine::NullReferenceError);
    EXPECT_THROW(UtilsExtend::ObjPositonToUILocalPosition(nullptr), engine::NullReferenceError);
    // Switching off the component is enough to leave no main camera, although its object is still
    // active and tagged. Both forms of the helper must notice.
    camera->SetEnabled(false);
    EXPECT_THROW(UtilsExtend::ObjPositonToUILocalPosition(obj), engine::NullReferenceError);
    EXPECT_THROW(UtilsExtend::ObjPositonToUILocalPosition(obj, panel), engine::NullReferenceError);
}

TEST_F(WorldHelpers, CheckIsInCarmeraExcludesTheViewportEdges) {
    PixelCamera();
    struct Case {
        Vector3 at;
        bool inside;
    };
    // The viewport runs from 0 to 1 and both ends count as outside: x 0 and x 1280 map to exactly
    // 0 and 1, while x 1 and x 1279 lie just within. The last case stands 40 units behind the
    // camera at z -10.
    const Case cases[] = {
        {{640, 360, 0}, true},   {{1, 1, 0}, true},       {{1279, 719, 0}, true},
        {{0, 360, 0}, false},    {{1280, 360, 0}, false}, {{640, 0, 0}, false},
        {{640, 720, 0}, false},  {{-5, 360, 0}, false},   {{640, 900, 0}, false},
        {{640, 360, -50}, true},  // behind the camera: depth is not tested
    };
    auto* t = SceneObject::Create("thing")->transform();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << ", " << c.at.y << ", " << c.at.z);
        t->SetPosition(c.at);
        EXPECT_EQ(UtilsExtend::CheckIsInCarmera(t), c.inside);
    }
    EXPECT_THROW(UtilsExtend::CheckIsInCarmera(nullptr), engine::NullReferenceError);
    // Here the whole object is deactivated instead of the component, and the camera must be just
    // as absent.
    camera->sceneObject()->SetActive(false);
    EXPECT_THROW(UtilsExtend::CheckIsInCarmera(t), engine::NullReferenceError);
}

TEST_F(WorldHelpers, AllSpriteFillsAsManySlotsAsTheAtlasHas) {
    auto texture = std::make_shared<engine::Texture>(32, 32);
    auto coin = engine::Sprite::Create("coin", texture);
    auto gem = engine::Sprite::Create("gem", texture);
    auto coin2 = engine::Sprite::Create("coin", texture);
    const engine::SpriteAtlas atlas("items", {coin, gem, coin2});
    using List = std::vector<std::shared_ptr<engine::Sprite>>;
    struct Case {
        const char* name;
        List expected;
    };
    // The result has three slots because the atlas has three sprites. Matches come first in atlas
    // order and null fills the rest, so a caller must expect null entries. The lists compare
    // pointers, so coin and coin2 are told apart despite their shared name, and the atlas's own
    // sprites must come back, not copies.
    const Case cases[] = {
        {"", {coin, gem, coin2}},
        {"coin", {coin, coin2, nullptr}},
        {"gem", {gem, nullptr, nullptr}},
        {"none", {nullptr, nullptr, nullptr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UtilsExtend::AllSprite(&atlas, c.name), c.expected);
    }
    const engine::SpriteAtlas empty;
    EXPECT_TRUE(UtilsExtend::AllSprite(&empty, "").empty());
    EXPECT_THROW(UtilsExtend::AllSprite(nullptr, ""), engine::NullReferenceError);
}

TEST_F(WorldHelpers, FillAmountShowsTheLeftFractionOfTheSprite) {
    using Mode = engine::SpriteRenderer::DrawMode;
    // 200 x 50 pixels make a sprite of 2 x 0.5 world units, so the widths expected below are the
    // fraction times 2.
    auto texture = std::make_shared<engine::Texture>(200, 50);
    auto sprite = engine::Sprite::Create("bar", texture);
    struct Case {
        float val;
        float width;
    };
    // The fraction is held between 0 and 1: 0.25 gives 0.25 * 2 = 0.5, and 2 gives the full width
    // 2, as 1 does. Zero, a negative value and NaN give the tiny FloatMin instead of a width of 0.
    // NaN needs its own case because comparisons with it are false, so a plain clamp can let it
    // through.
    const Case cases[] = {{0, UtilsExtend::FloatMin},
                          {-1, UtilsExtend::FloatMin},
                          {std::numeric_limits<float>::quiet_NaN(), UtilsExtend::FloatMin},
                          {0.5f, 1},
                          {0.25f, 0.5f},
                          {1, 2},
                          {2, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.val);
        // Each case needs a new renderer: the first call turns it to Tiled, and a renderer that is
        // already tiled takes the other path, tested after the loop.
        auto* render = SceneObject::Create("bar")->AddComponent<engine::SpriteRenderer>();
        render->SetSprite(sprite);
        // The adaptive tile mode and the scale of 3 are there to be undone; left at their
        // defaults, the checks below could pass without the helper resetting anything.
        render->SetTileMode(engine::SpriteRenderer::TileMode::Adaptive);
        render->transform()->SetLocalScale({3, 3, 3});
        UtilsExtend::FillAmount(render, c.val);
        EXPECT_EQ(render->drawMode(), Mode::Tiled);
        EXPECT_EQ(render->tileMode(), engine::SpriteRenderer::TileMode::Continuous);
        ExpectNear(render->transform()->localScale(), {1, 1, 1});
        EXPECT_FLOAT_EQ(render->size().x, c.width);
        EXPECT_FLOAT_EQ(render->size().y, 0.5f);
    }
    // Already tiled: mode and scale are left as they are.
    auto* tiled = SceneObject::Create("tiled")->AddComponent<engine::SpriteRenderer>();
    tiled->SetSprite(sprite);
    tiled->SetDrawMode(Mode::Tiled);
    tiled->SetTileMode(engine::SpriteRenderer::TileMode::Adaptive);
    tiled->transform()->SetLocalScale({3, 3, 3});
    UtilsExtend::FillAmount(tiled, 0.5f);
    ExpectNear(tiled->transform()->localScale(), {3, 3, 3});
    EXPECT_EQ(tiled->tileMode(), engine::SpriteRenderer::TileMode::Adaptive);
    // The size is set on this path too: half of the sprite's 2 units is 1.
    EXPECT_FLOAT_EQ(tiled->size().x, 1);
    // Without a sprite nothing changes.
    auto* bare = SceneObject::Create("bare")->AddComponent<engine::SpriteRenderer>();
    // A width cannot be taken from a missing sprite, so the helper must leave before it changes
    // the draw mode.
    UtilsExtend::FillAmount(bare, 0.5f);
    EXPECT_EQ(bare->drawMode(), Mode::Simple);
    EXPECT_THROW(UtilsExtend::FillAmount(nullptr, 0.5f), engine::NullReferenceError);
}

TEST_F(WorldHelpers, AddClipsEventReplacesAnEventAtTheSameTimeOrAppends) {
    engine::AnimationClip clip("attack", 2);
    // The time argument is a fraction of the clip's length, not seconds. A clip without events is
    // refused even with a good name and time, and nothing is added to it.
    EXPECT_FALSE(UtilsExtend::AddClipsEvent(&clip, "Hit", 0.5f)) << "a clip without events";
    EXPECT_TRUE(clip.events().empty());

    // Two events share 0.5 s and the list is not in time order, so the comparisons below also show
    // that the helper neither sorts nor merges.
    clip.SetEvents({{0.5f, "Swing"}, {1.5f, "Recover"}, {0.5f, "Second"}});
    EXPECT_FALSE(UtilsExtend::AddClipsEvent(&clip, "", 0.5f));
    // 0.25 of the 2 second clip is 0.5 s, where "Swing" already stands. The event keeps its time
    // and its place in the list and changes its name.
    const auto replaced = UtilsExtend::AddClipsEvent(&clip, "Hit", 0.25f);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(*replaced, (engine::ClipEvent{0.5f, "Hit"}));
    EXPECT_EQ(clip.events(),
              (std::vector<engine::ClipEvent>{{0.5f, "Hit"}, {1.5f, "Recover"}, {0.5f, "Second"}}))
        << "only the first event at that time is replaced";
    // 1 * 2 s = 2 s, and no event stands there, so this one goes to the end and the count rises
    // from 3 to 4.
    const auto added = UtilsExtend::AddClipsEvent(&clip, "End", 1);
    ASSERT_TRUE(added);
    EXPECT_EQ(clip.events().back(), (engine::ClipEvent{2, "End"}));
    EXPECT_EQ(clip.events().size(), 4u);
    EXPECT_THROW(UtilsExtend::AddClipsEvent(nullptr, "Hit", 0.5f), engine::NullReferenceError);
}

TEST_F(WorldHelpers, ParticlePlayTimeComesFromTheFirstChildThatHasOne) {
    auto* root = SceneObject::Create("fx");
    root->AddComponent<engine::ParticleSystem>();  // its own system is not looked at
    auto* t = root->transform();
    // 1000 ms is the fallback when no direct child has a play time.
    EXPECT_EQ(UtilsExtend::GetParticleSystemPlayLongMills(t), 1000) << "no children";

    SceneObject::Create("plain", t);
    auto* idle = SceneObject::Create("idle", t)->AddComponent<engine::ParticleSystem>();
    idle->SetPlayOnAwake(false);
    auto* grand = SceneObject::Create("holder", t);
    SceneObject::Create("deep", grand->transform())->AddComponent<engine::ParticleSystem>();
    // The root's own system and the nested one are now at 0.3 s, so counting either would give 300
    // instead of the fallback. The idle one is still at 0 and is passed over.
    world.Step(0.3f);
    EXPECT_EQ(UtilsExtend::GetParticleSystemPlayLongMills(t), 1000)
        << "only direct children count, and only with a time that is not 0";

    auto* first = SceneObject::Create("first", t)->AddComponent<engine::ParticleSystem>();
    auto* second = SceneObject::Create("second", t)->AddComponent<engine::ParticleSystem>();
    second->SetPlayOnAwake(false);
    world.Step(0.3f);
    // The second system starts 0.3 s after the first, so they stand at 0.5 and 0.8 s when read,
    // and 800 can only have come from the first.
    second->Play();
    world.Step(0.5f);
    EXPECT_NEAR(first->time(), 0.8f, 1e-5f);
    EXPECT_EQ(UtilsExtend::GetParticleSystemPlayLongMills(t), 800);
    // The idle child comes before the other two, so once its time is above 0 it decides the
    // result, although it has played for the shortest time.
    idle->Play();
    world.Step(0.0125f);  // 12.5 ms: truncated, not rounded
    EXPECT_EQ(UtilsExtend::GetParticleSystemPlayLongMills(t), 12);
    EXPECT_THROW(UtilsExtend::GetParticleSystemPlayLongMills(nullptr), engine::NullReferenceError);
}

TEST_F(WorldHelpers, ParticlePlayTimeBeyondALongSaturates) {
    auto* root = SceneObject::Create("fx");
    auto* endless =
        SceneObject::Create("endless", root->transform())->AddComponent<engine::ParticleSystem>();
    // An infinite duration keeps the time from wrapping at the end of a loop, and the huge speed
    // takes it beyond what an int64_t holds in milliseconds.
    endless->SetDuration(engine::Mathf::Infinity);
    endless->SetSimulationSpeed(1e30f);
    world.Step(0.5f);
    // Makes sure the case is really reached: 1e25 s is 1e28 ms, and the largest int64_t is about
    // 9.2e18. Converting a float outside that range to an integer is undefined in C++, so the
    // helper has to limit it first.
    ASSERT_GT(endless->time(), 1e25f);
    EXPECT_EQ(UtilsExtend::GetParticleSystemPlayLongMills(root->transform()),
              std::numeric_limits<int64_t>::max());
}

TEST_F(WorldHelpers, OnEndStopsTheGivenPlayerThenCalls) {
    // The short clip ends inside one step of 0.2 s, while the other runs for 5 s, so b stops
    // during a case only if the end callback stops it.
    auto shortClip = std::make_shared<engine::AnimationClip>("hit", 0.1f);
    auto longClip = std::make_shared<engine::AnimationClip>("idle", 5, true);
    auto* a = SceneObject::Create("a")->AddComponent<engine::ClipPlayer>();
    auto* b = SceneObject::Create("b")->AddComponent<engine::ClipPlayer>();
    struct Case {
        const char* name;
        bool withCall, withPlayer, destroyPlayer;
        bool called, otherStopped;
    };
    const Case cases[] = {
        {"both", true, true, false, true, true},
        {"call only", true, false, false, true, false},
        {"player only", false, true, false, false, true},
        {"player destroyed meanwhile", true, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!b) b = SceneObject::Create("b")->AddComponent<engine::ClipPlayer>();
        b->Play(longClip);
        engine::ClipState* state = a->Play(shortClip);
        bool called = false;
        bool otherPlayingWhenCalled = true;
        // The handle turns false once the player is destroyed, so the callback can ask about b
        // without touching a dead object.
        engine::Handle<engine::ClipPlayer> other(b);
        std::function<void()> call;
        if (c.withCall) {
            // The callback holds this pass's locals by reference, so the clip has to end in the
            // step below, before they go out of scope.
            call = [&] {
                called = true;
                otherPlayingWhenCalled = other && other->isPlaying();
            };
        }
        EXPECT_EQ(UtilsExtend::OnEnd(state, call, c.withPlayer ? b : nullptr), state);
        if (c.destroyPlayer) {
            // The player dies after OnEnd was given it and before the clip ends. The call must
            // still be made, and the dead player must not be touched.
            engine::DestroyImmediate(b);
            b = nullptr;
        }
        world.Step(0.2f);
        EXPECT_EQ(called, c.called);
        // The order can be seen only where b was given and is still alive; for a destroyed player
        // the flag would be false whatever the order.
        if (c.called && c.withPlayer && !c.destroyPlayer) {
            EXPECT_FALSE(otherPlayingWhenCalled) << "the player stops before the call";
        }
        if (b) EXPECT_EQ(!b->isPlaying(), c.otherStopped);
    }

    // Neither given: the state keeps its callback.
    int ends = 0;
    engine::ClipState* state = a->Play(shortClip);
    state->SetEndCallback([&] { ++ends; });
    EXPECT_EQ(UtilsExtend::OnEnd(state, nullptr, nullptr), state);
    world.Step(0.2f);
    // A count of 0 would mean that OnEnd had replaced the callback with an empty one.
    EXPECT_EQ(ends, 1);

    // What escapes the call is logged, not thrown through the player.
    state = a->Play(shortClip);
    // The exception is raised inside the step below. If it got past the end callback, the step
    // itself would throw and the test would fail there.
    UtilsExtend::OnEnd(
        state, [] { throw std::runtime_error("boom"); }, nullptr);
    world.Step(0.2f);
    EXPECT_TRUE(world.log().Contains(engine::LogLevel::Error, "OnEnd: boom"));
    EXPECT_THROW(UtilsExtend::OnEnd(
                     nullptr, [] {}, nullptr),
                 engine::NullReferenceError);

    // A call that destroys the very player whose clip ended is safe.
    auto* own = SceneObject::Create("own")->AddComponent<engine::ClipPlayer>();
    engine::Handle<engine::ClipPlayer> ownHandle(own);
    // The player that ends the clip is also the one to stop, and the call destroys its object
    // while its own end is being handled. Stopping comes first, so nothing may use the player
    // after the call.
    UtilsExtend::OnEnd(
        own->Play(shortClip), [&] { engine::DestroyImmediate(own->sceneObject()); }, own);
    // The first frame ends the clip and destroys the object; the second shows that the world runs
    // on without it.
    world.StepFrames(2, 0.2f);
    EXPECT_FALSE(ownHandle);
}

}  // namespace
}  // namespace keel
