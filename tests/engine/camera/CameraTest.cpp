// Cameras: the main camera, point conversions, and renderers told when they come into view.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/Handle.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/Transform.h"
#include "engine/camera/Camera.h"
#include "engine/sprite/SpriteRenderer.h"
#include "engine/test/World.h"
#include "support/NearExpect.h"
#include "support/SpriteFixtures.h"

namespace keel::engine {
namespace {

using keel::test::ExpectNear;
using keel::test::MakeSprite;
using test::World;

// Places objects before a camera and checks three things: the numbers its point conversions give,
// the visibility messages components receive, and the bounds a sprite renderer reports. Visibility
// is brought up to date by World::Step, so the tests change something, step, and then read what a
// Watcher recorded. The camera tests share ViewFixture, which is built after the World in each of
// them.
struct Watcher : Component {
    std::vector<std::string> seen;
    void OnBecameVisible() override { seen.push_back("visible"); }
    void OnBecameInvisible() override { seen.push_back("invisible"); }
};

// Members are initialised in declaration order, so each object exists before components are added
// to it. The watcher sits on the same object as the renderer and hears of that renderer's
// visibility.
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
        // Ten units back, so a point at z 0 has depth 10 in the conversions below.
        eye->transform()->SetLocalPosition({0, 0, -10});
        renderer->SetSprite(MakeSprite("s", 100, 100));  // one unit square, centred
    }
};

TEST(Cameras, MainCameraAndPointConversions) {
    World world;
    ViewFixture s;
    EXPECT_EQ(Camera::main(), s.camera);
    // Viewport x and y run from 0 to 1 across the view, so its top right corner (10, 5) gives (1,
    // 1); the third value is the distance ahead of the camera, 0 - (-10) = 10.
    ExpectNear(s.camera->WorldToViewportPoint({10, 5, 0}), {1, 1, 10});
    ExpectNear(s.camera->WorldToViewportPoint({0, 0, 3}), {0.5f, 0.5f, 13});
    ExpectNear(s.camera->ViewportToWorldPoint({0, 0, 10}), {-10, -5, 0});
    // Keeps the camera's 2:1 shape: x -10 is the left edge, pixel 0, and y 0 is half of 200, pixel
    // 100.
    Screen::SetSize(400, 200);
    ExpectNear(s.camera->WorldToScreenPoint({-10, 0, 0}), {0, 100, 10});
    ExpectNear(s.camera->ScreenToWorldPoint({400, 200, 10}), {10, 5, 0});
    // The screen size is static and would otherwise carry over into later tests.
    Screen::SetSize(1280, 720);

    auto* persp = SceneObject::Create("persp")->AddComponent<Camera>();
    // With 90 degrees the half height of the view equals the depth: at depth 2 the point (2, 2) is
    // the corner, and at depth 4 the top edge is y 4.
    persp->SetFieldOfView(90);
    persp->SetAspect(1);
    ExpectNear(persp->WorldToViewportPoint({2, 2, 2}), {1, 1, 2});
    ExpectNear(persp->ViewportToWorldPoint({0.5f, 1, 4}), {0, 4, 4});
    EXPECT_TRUE(persp->CanSee(Bounds{{0, 0, 5}, {0.1f, 0.1f, 0.1f}}));
    EXPECT_FALSE(persp->CanSee(Bounds{{0, 0, -5}, {0.1f, 0.1f, 0.1f}}));  // behind
    // At depth 5 the view reaches x 5, while this box starts at 8.9.
    EXPECT_FALSE(persp->CanSee(Bounds{{9, 0, 5}, {0.1f, 0.1f, 0.1f}}));   // to the side
    EXPECT_FALSE(persp->CanSee(Bounds{{0, 0, 2000}, {1, 1, 1}}));         // past far

    // The perspective camera is still active but was never tagged, so it does not take over as the
    // main camera.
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
    const Step steps[] = {
        {"moved out",
         [&] {
             // The square is one unit wide: centred at 12 it starts at 11.5, beyond the view's
             // edge at 10.
             s.thing->transform()->SetLocalPosition({12, 0, 0});
         },
         false},
        {"edge in view",
         [&] {
             // Starts at 9.9, so a strip 0.1 wide is still inside: overlap is enough, the centre
             // may be outside.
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
    // Each step builds on the state left by the one before and flips the visibility, so exactly
    // one message is added per step; the first is the "visible" already heard above.
    size_t heard = 1;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        world.Step();
        EXPECT_EQ(s.renderer->isVisible(), step.visible);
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
    const Handle<SceneObject> otherAlive(other);
    // Added between the two watchers, so a throw that cut the round short would show in the later
    // one.
    s.thing->AddComponent<Throws>();
    auto* late = s.thing->AddComponent<Watcher>();
    world.Step();
    EXPECT_TRUE(world.log().Contains(LogLevel::Error, "OnBecameVisible: hook broke"));
    EXPECT_EQ(s.watcher->seen, std::vector<std::string>{"visible"});
    EXPECT_EQ(late->seen, std::vector<std::string>{"visible"});
    // The handle tests false once its object is destroyed.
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
    renderer->SetSize({6, 1});
    object->transform()->SetLocalPosition({1, 0, 0});
    object->transform()->SetLocalScale({2, 1, 1});
    // The tiled width 6 times scale 2 is 12, so the bar reaches 6 to each side of x 1: from -5 to
    // 7.
    const Bounds b = renderer->bounds();
    ExpectNear(b.min(), {-5, -0.5f, 0});
    ExpectNear(b.max(), {7, 0.5f, 0});
    // Outside tiled mode the size set above no longer counts, and the sprite's own width is
    // reported again.
    renderer->SetDrawMode(SpriteRenderer::DrawMode::Simple);
    EXPECT_EQ(renderer->size().x, 2.0f);
}

}  // namespace
}  // namespace keel::engine
