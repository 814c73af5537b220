// Ready-made tweens writing their properties, and the motion-effect components.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "AnimFixtures.h"
#include "anim/EasyUtil.h"
#include "anim/MotionEffects.h"
#include "anim/TweenEx.h"
#include "engine/RectTransform.h"
#include "engine/Scene.h"
#include "engine/SceneManager.h"
#include "engine/Screen.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/test/World.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "util/UtilsExtend.h"

namespace keel {
namespace {

using animtest::ExpectNear;
using engine::Color;
using engine::Quaternion;
using engine::Vector3;
using engine::test::World;
using MyTween::LoopType;

// One row per operation: set up a target, start the tween (1 s, linear) and read the property
// as three numbers; the row gives the expected reading half-way and at the end.
struct OpCase {
    const char* name;
    // Called with a live World, it makes the target, starts the tween and returns the reader. The
    // reader keeps a plain pointer to the target, so it must not be called once that target is
    // destroyed.
    std::function<std::function<Vector3()>(World&)> start;
    Vector3 half;
    Vector3 end;
};

// A row for a move: a transform at `from` is moved by `move` and its local position is read.
OpCase MoveCase(const char* name, Vector3 from, void (*move)(engine::Transform*), Vector3 half,
                Vector3 end) {
    // Both values are captured by copy because the function is run long after MoveCase has
    // returned.
    auto start = [from, move](World&) {
        auto* t = engine::SceneObject::Create("moved")->transform();
        t->SetLocalPosition(from);
        move(t);
        return std::function<Vector3()>([t] { return t->localPosition(); });
    };
    return {name, start, half, end};
}

// Building the rows creates no objects and starts no tweens; that waits until a row's start is
// called. The tests can therefore open a new World for every row.
std::vector<OpCase> OpCases() {
    using engine::SceneObject;
    return {
        {"DoAlpha",
         [](World&) {
             auto* group = SceneObject::CreateUI("g")->AddComponent<engine::CanvasGroup>();
             // The group starts fully opaque, so a fade to 0 reads 0.5 half-way.
             TweenEx::DoAlpha(group, 0.0f, 1, false);
             return std::function<Vector3()>([group] { return Vector3(group->alpha(), 0, 0); });
         },
         {0.5f, 0, 0},
         {0, 0, 0}},
        {"DoLocalScale",
         [](World&) {
             auto* t = SceneObject::Create("s")->transform();
             // The scale starts at 1 on every axis. Half-way, x is (1 + 3) / 2 = 2 and y is (1 +
             // 5) / 2 = 3, while z has the same start and end.
             TweenEx::DoLocalScale(t, {3, 5, 1}, 1, false);
             return std::function<Vector3()>([t] { return t->localScale(); });
         },
         {2, 3, 1},
         {3, 5, 1}},
        MoveCase("DoLocalMove", {1, 1, 1},
                 [](engine::Transform* t) {
                     TweenEx::DoLocalMove(t, {3, -1, 5}, 1, false);
                 },
                 {2, 0, 3}, {3, -1, 5}),
        {"DoAnchorPostion3DMove",
         [](World&) {
             auto* r = SceneObject::CreateUI("a")->rectTransform();
             r->SetAnchoredPosition({10, 20});
             TweenEx::DoAnchorPostion3DMove(r, {30, 40, 8}, 1, false);
             return std::function<Vector3()>([r] {
                 // The operation writes two properties: the anchored position for x and y, and the
                 // local position for depth. The reader joins them, so depth going from 0 to 8
                 // shows as 4 half-way.
                 return Vector3(r->anchoredPosition().x, r->anchoredPosition().y,
                                r->localPosition().z);
             });
         },
         {20, 30, 4},
         {30, 40, 8}},
        MoveCase("DoLocalMoveX", {0, 7, 9},
                 [](engine::Transform* t) { TweenEx::DoLocalMoveX(t, 4, 1, false); }, {2, 7, 9},
                 {4, 7, 9}),
        MoveCase("DoLocalMoveY", {2, 0, 3},
                 [](engine::Transform* t) { TweenEx::DoLocalMoveY(t, 5, 1, false); }, {2, 2.5f, 3},
                 {2, 5, 3}),
        {"DoLocalRotateZ",
         [](World&) {
             auto* t = SceneObject::Create("r")->transform();
             TweenEx::DoLocalRotateZ(t, 90, 1, false);
             // The rotation's (x, z, w): eased component-wise from identity to 90 degrees.
             return std::function<Vector3()>([t] {
                 // The blended rotation is not brought back to unit length. Half-way, z is about
                 // 0.354 and w about 0.854, where a spherical blend would give 0.383 and 0.924.
                 // Normalising the result would break this row.
                 const Quaternion q = t->localRotation();
                 return Vector3(q.x, q.z, q.w);
             });
         },
         {0, 0.5f * 0.70710677f, 0.5f + 0.5f * 0.70710677f},
         {0, 0.70710677f, 0.70710677f}},
        {"DoFillAmount",
         [](World&) {
             auto* image = SceneObject::CreateUI("f")->AddComponent<engine::Image>();
             // The fill starts at 1, so the half-way value is (1 + 0.2) / 2 = 0.6.
             TweenEx::DoFillAmount(image, 0.2f, 1, false);
             return std::function<Vector3()>(
                 [image] { return Vector3(image->fillAmount(), 0, 0); });
         },
         {0.6f, 0, 0},
         {0.2f, 0, 0}},
        {"DoAphach",
         [](World&) {
             auto* image = SceneObject::CreateUI("c")->AddComponent<engine::Image>();
             image->SetColor(Color(1, 0, 0, 1));
             TweenEx::DoAphach(image, 0, 1, false);
             return std::function<Vector3()>([image] {
                 const Color c = image->color();
                 return Vector3(c.r + c.g + c.b, c.a, 0);  // stays red: r + g + b = 1
             });
         },
         {1, 0.5f, 0},
         {1, 0, 0}},
    };
}

TEST(TweenEx, EveryOperationWritesItsPropertyHalfWayAndAtTheEnd) {
    for (const OpCase& op : OpCases()) {
        SCOPED_TRACE(op.name);
        World world;
        auto read = op.start(world);
        // Five steps of 0.1 s are half of the one-second tween, and the five after the first
        // reading complete it.
        world.StepFrames(5, 0.1f);
        ExpectNear(read(), op.half);
        world.StepFrames(5, 0.1f);
        ExpectNear(read(), op.end);
        // A finished record leaves the live list in the same step that writes the end value, so no
        // further step is needed before this check.
        EXPECT_TRUE(MyTween::Tween::Instance()->liveStates().empty());
    }
}

TEST(TweenEx, EveryOperationStopsWritingOnceItsTargetIsDestroyed) {
    // Each case's target lives on the only scene object of the world; destroying it leaves a
    // record that runs on without touching anything and still completes.
    for (const OpCase& op : OpCases()) {
        SCOPED_TRACE(op.name);
        World world;
        // The returned reader is dropped on purpose, since it would point to a destroyed object
        // later in this test.
        op.start(world);
        auto& live = MyTween::Tween::Instance()->liveStates();
        ASSERT_EQ(live.size(), 1u);
        int completions = 0;
        // The callback is attached to a record that is already running, and it still counts.
        live.front()->OnComplet([&] { ++completions; });
        world.StepFrames(3, 0.1f);
        engine::SceneObject* target = nullptr;
        for (auto* candidate : engine::SceneManager::GetActiveScene().GetRootObjects()) {
            // The tweens are driven from an object named Tween that sits among the same scene
            // roots. Destroying that one would stop the record itself, so the search passes over
            // it.
            if (candidate->name() != "Tween") target = candidate;
        }
        ASSERT_NE(target, nullptr);
        engine::DestroyImmediate(target);
        // Together with the three steps before, this makes 1.3 s, past the one-second duration.
        // The surplus steps also show that completion is not reported twice.
        world.StepFrames(10, 0.1f);
        EXPECT_EQ(completions, 1);
    }
}

TEST(TweenEx, LocalMoveYLeavesTheOtherAxesAloneDuringTheMove) {
    World world;
    auto* t = engine::SceneObject::Create("mover")->transform();
    t->SetLocalPosition({2, 0, 3});
    TweenEx::DoLocalMoveY(t, 5, 1, false);
    float lastY = 0;
    for (int i = 0; i < 10; ++i) {
        world.Step(0.1f);
        // Compared exactly, without a tolerance, because the move must leave x and z as they are
        // and not recompute them from an eased value.
        EXPECT_EQ(t->localPosition().x, 2.0f);
        EXPECT_EQ(t->localPosition().z, 3.0f);
        EXPECT_GT(t->localPosition().y, lastY);
        lastY = t->localPosition().y;
    }
    EXPECT_NEAR(lastY, 5.0f, 1e-4);
}

TEST(TweenEx, AlphaFadeFollowsColourChangesOfTheImage) {
    World world;
    auto* image = engine::SceneObject::CreateUI("img")->AddComponent<engine::Image>();
    image->SetColor(Color(1, 0, 0, 1));
    TweenEx::DoAphach(image, 0, 1, false);
    world.StepFrames(3, 0.1f);
    EXPECT_EQ(image->color().r, 1.0f);
    EXPECT_NEAR(image->color().a, 0.7f, 1e-5);
    // Turns the image blue in the middle of the fade, keeping the alpha the tween had reached.
    image->SetColor(Color(0, 0, 1, 0.7f));
    world.Step(0.1f);
    // The tween reads the image's colour in every frame and replaces only its alpha. A colour
    // remembered from the start would turn the image red again here.
    EXPECT_EQ(image->color().r, 0.0f);
    EXPECT_EQ(image->color().b, 1.0f);
    // Alpha follows the tween's own elapsed time: after four steps it is 1 - 0.4 = 0.6.
    EXPECT_NEAR(image->color().a, 0.6f, 1e-5);
}

TEST(TweenEx, RotateZPingPongSwingsEndlessly) {
    World world;
    auto* t = engine::SceneObject::Create("swing")->transform();
    // A loop count of 0 means endless here. The components further down use engine tweens, where
    // endless is -1.
    TweenEx::DoLocalRotateZ(t, 90, 0.5f, false)->SetLoop(0, LoopType::PingPong);
    const Quaternion start = Quaternion::identity;
    const Quaternion end = Quaternion::Euler(0, 0, 90);
    for (int cycle = 0; cycle < 6; ++cycle) {
        // Five steps cover one leg of 0.5 s. Even-numbered legs end at 90 degrees and odd ones
        // back at the start, so six legs make three full swings.
        world.StepFrames(5, 0.1f);
        const Quaternion& expected = cycle % 2 == 0 ? end : start;
        EXPECT_NEAR(t->localRotation().z, expected.z, 1e-4) << cycle;
        EXPECT_NEAR(t->localRotation().w, expected.w, 1e-4) << cycle;
    }
    EXPECT_EQ(MyTween::Tween::Instance()->liveStates().size(), 1u);
}

// The rotation keeps the current x and y angles and turns only z.
TEST(TweenEx, RotateZKeepsTheCurrentXAndYAngles) {
    World world;
    auto* t = engine::SceneObject::Create("tilted")->transform();
    t->SetLocalRotation(Quaternion::Euler(30, 40, 10));
    TweenEx::DoLocalRotateZ(t, 90, 0.5f, false);
    world.StepFrames(5, 0.1f);
    // The z angle given is a target and not an amount to add: starting from 10 degrees, the end is
    // 90 and not 100.
    const Quaternion expected = Quaternion::Euler(30, 40, 90);
    // The components are compared one by one, so the sign has to agree too. The negated quaternion
    // is the same rotation but would fail here.
    EXPECT_NEAR(t->localRotation().x, expected.x, 1e-4f);
    EXPECT_NEAR(t->localRotation().y, expected.y, 1e-4f);
    EXPECT_NEAR(t->localRotation().z, expected.z, 1e-4f);
    EXPECT_NEAR(t->localRotation().w, expected.w, 1e-4f);
}

// The last frame of a cycle writes the eased value at its unclamped fraction, a little past 1.
TEST(TweenEx, TheLastFrameIsNotClamped) {
    World world;
    auto* moved = engine::SceneObject::Create("moved")->transform();
    auto* scaled = engine::SceneObject::Create("scaled")->transform();
    auto* group = engine::SceneObject::CreateUI("group")->AddComponent<engine::CanvasGroup>();
    // Starting from 0 keeps the overshoot at 0.6, inside the range of an alpha, so it stays
    // visible in the result.
    group->SetAlpha(0);
    TweenEx::DoLocalMove(moved, {1, 0, 0}, 1, false);
    TweenEx::DoLocalScale(scaled, {2, 1, 1}, 1, false);
    TweenEx::DoAlpha(group, 0.5f, 1, false);
    // After three steps the fraction is 0.9 and the tween is still running, so the fourth carries
    // it to 1.2. The move ends at 1.2, the scale at 1 + 1.2 = 2.2 and the alpha at 0.5 * 1.2 =
    // 0.6. Code that needs the exact end value has to set it on completion.
    world.StepFrames(4, 0.3f);  // the fraction reaches 1.2
    EXPECT_NEAR(moved->localPosition().x, 1.2f, 1e-4f);
    EXPECT_NEAR(scaled->localScale().x, 2.2f, 1e-4f);
    EXPECT_NEAR(group->alpha(), 0.6f, 1e-4f);
}

TEST(TweenEx, DestroyedTargetIsNotWrittenButTheRecordCompletes) {
    World world;
    auto* object = engine::SceneObject::Create("gone");
    int completions = 0;
    int updates = 0;
    TweenEx::DoLocalScale(object->transform(), {2, 2, 2}, 1, false)
        ->OnComplet([&] { ++completions; })
        .OnUpdate([&](float) { ++updates; });
    world.StepFrames(3, 0.1f);
    engine::Destroy(object);
    world.StepFrames(10, 0.1f);  // the lerp finds no target and does nothing
    // Three updates come before the destruction and seven after it, until the second is full. The
    // last three of the thirteen steps find the record finished.
    EXPECT_EQ(updates, 10);
    EXPECT_EQ(completions, 1);
}

TEST(TweenEx, EaseChangesAfterCreationTakeEffect) {
    World world;
    auto* t = engine::SceneObject::Create("eased")->transform();
    auto state = TweenEx::DoLocalScale(t, {2, 2, 2}, 1, false);
    world.Step(0.5f);
    EXPECT_NEAR(t->localScale().x, 1.5f, 1e-5);
    // The new curve is applied to the whole elapsed fraction, not just to the time that remains,
    // so the value can jump when the ease changes.
    state->SetEaseType(MyTween::Ease::EaseType::QuadIn);
    world.Step(0.25f);
    // At fraction 0.75 the quadratic curve gives 0.5625 and a scale of 1.5625; the linear one
    // would have given 1.75.
    EXPECT_NEAR(t->localScale().x, 1.0f + 0.75f * 0.75f, 1e-5);
}

TEST(TweenEx, MovesKeepTheirCreationDurationOthersReadTheRecord) {
    World world;
    auto* moved = engine::SceneObject::Create("moved")->transform();
    auto* scaled = engine::SceneObject::Create("scaled")->transform();
    auto move = TweenEx::DoLocalMove(moved, {1, 0, 0}, 1, false);
    auto scale = TweenEx::DoLocalScale(scaled, {2, 1, 1}, 1, false);
    // Both records are changed while running, before their first step. The move still divides by
    // the duration it was created with, so writing TweenTime does not slow it down, whereas the
    // scale picks up the new value.
    move->TweenTime = 2;
    scale->TweenTime = 2;
    world.Step(0.5f);
    EXPECT_NEAR(moved->localPosition().x, 0.5f, 1e-5);  // 0.5 / 1
    EXPECT_NEAR(scaled->localScale().x, 1.25f, 1e-5);   // 0.5 / 2
}

TEST(TweenEx, MissingTargetsAreArgumentErrors) {
    World world;
    EXPECT_THROW(TweenEx::DoLocalMove(nullptr, {}, 1, false), engine::ArgumentError);
    EXPECT_THROW(TweenEx::DoAlpha(nullptr, 0, 1, false), engine::ArgumentError);
    EXPECT_THROW(TweenEx::DoAphach(nullptr, 0, 1, false), engine::ArgumentError);
    // The null check comes before a record is registered, so a rejected call leaves nothing
    // running. This differs from a target that is destroyed later, which is tolerated.
    EXPECT_TRUE(MyTween::Tween::Instance()->liveStates().empty());
}

// ---- motion effects ----

TEST(MotionEffects, RollingTurnsAHundredDegreesPerSecondPerAngle) {
    World world;
    auto* object = engine::SceneObject::Create("wheel");
    auto* rolling = object->AddComponent<Rolling>();
    // A perAngle of 1 turns 100 degrees per second, and the flag chooses the axis. Nine steps of
    // 0.1 s therefore make 90 degrees.
    rolling->perAngle = 1;
    rolling->z = true;
    world.StepFrames(9, 0.1f);  // 90 degrees: unambiguous as an angle
    const Vector3 euler = object->transform()->localEulerAngles();
    EXPECT_NEAR(euler.z, 90.0f, 0.01f);
    EXPECT_NEAR(euler.x, 0.0f, 0.01f);
    EXPECT_NEAR(euler.y, 0.0f, 0.01f);
    // The rotation uses scaled time, so with the scale at 0 further steps leave the angle where it
    // is.
    engine::Time::SetTimeScale(0);
    world.StepFrames(5, 0.1f);
    EXPECT_NEAR(object->transform()->localEulerAngles().z, 90.0f, 0.01f);
}

// Rolling turns about the object's own axes: on a tilted object, its own z.
TEST(MotionEffects, RollingTurnsAboutTheObjectsOwnAxes) {
    World world;
    auto* object = engine::SceneObject::Create("tilted wheel");
    object->transform()->SetLocalRotation(Quaternion::Euler(90, 0, 0));
    auto* rolling = object->AddComponent<Rolling>();
    rolling->perAngle = 1;
    rolling->z = true;
    world.StepFrames(9, 0.1f);
    // Multiplying the spin on the right applies it in the object's own tilted frame. With the
    // factors swapped, the expected turn would be about the parent's z axis.
    const Quaternion expected = Quaternion::Euler(90, 0, 0) * Quaternion::Euler(0, 0, 90);
    const Quaternion q = object->transform()->localRotation();
    const float dot = q.x * expected.x + q.y * expected.y + q.z * expected.z + q.w * expected.w;
    // Two unit quaternions describe the same rotation when their dot product is 1 or -1, hence the
    // absolute value.
    EXPECT_NEAR(std::abs(dot), 1.0f, 1e-4f);
}

TEST(MotionEffects, ShrinkFadesOutThenInAtHalfAPerSecond) {
    World world;
    auto* object = engine::SceneObject::CreateUI("blink");
    auto* image = object->AddComponent<engine::Image>();
    image->SetColor(Color(1, 1, 1, 1));
    // Added after the Image, which the component finds on its own object; the test assigns nothing
    // to img.
    object->AddComponent<Shrink>();
    world.StepFrames(10, 0.1f);
    EXPECT_NEAR(image->color().a, 0.5f, 1e-4);
    float lowest = 1, highest = 0;
    // These thirty steps bring the total to 4 s. At half an alpha per second, the image reaches 0
    // at about 2 s and is close to 1 again at the end.
    for (int i = 0; i < 30; ++i) {
        world.Step(0.1f);
        lowest = std::min(lowest, image->color().a);
        highest = std::max(highest, image->color().a);
    }
    EXPECT_LE(lowest, 0.0f + 1e-4f);    // reached the bottom ...
    EXPECT_GE(image->color().a, 0.9f);  // ... and came back up (about 2 s each way)
    EXPECT_EQ(image->color().r, 1.0f);
}

TEST(MotionEffects, ShrinkWithoutAnImageDoesNothing) {
    World world;
    // With no Image to find, the reference stays empty and the updates have to cope with that.
    auto* shrink = engine::SceneObject::CreateUI("none")->AddComponent<Shrink>();
    world.StepFrames(3);
    EXPECT_FALSE(shrink->img);
}

TEST(MotionEffects, PunchScalePulsesAndSettlesEveryCycle) {
    World world;
    auto* object = engine::SceneObject::Create("pulse");
    auto* punch = object->AddComponent<PunchScale>();
    // The tween already exists when AddComponent returns, before any step. The assertion stops the
    // test here, as the lines below use it.
    ASSERT_TRUE(punch->punch);
    EXPECT_EQ(punch->punch->loops(), -1);
    EXPECT_EQ(punch->punch->duration(), 1.0f);
    float widest = 0;
    // Small steps sample the first half of the pulse closely, so that its swing is not stepped
    // over. They add up to 0.5 s.
    for (int i = 0; i < 20; ++i) {
        world.Step(0.025f);
        widest = std::max(widest, std::abs(object->transform()->localScale().x - 1.0f));
    }
    EXPECT_GT(widest, 0.02f);
    // The scale may stray from 1 by at most a tenth, in either direction.
    EXPECT_LE(widest, 0.1f + 1e-5f);
    // With the first 0.5 s this makes exactly four cycles of one second. The scale is read on a
    // cycle boundary, where the pulse has settled back to 1.
    world.StepFrames(35, 0.1f);  // 4.0 s in all
    EXPECT_NEAR(object->transform()->localScale().x, 1.0f, 1e-4);
    EXPECT_TRUE(punch->punch->isPlaying());
    EXPECT_EQ(punch->punch->completedLoops(), 4);
}

TEST(MotionEffects, FloatingSwingsBackAndForthAndPausesWhileDisabled) {
    World world;
    // Duration and distance are drawn at random, so a fixed seed makes the run repeatable. The
    // checks use ranges and do not depend on the values drawn.
    UtilsExtend::SeedRandom(7);
    auto* object = engine::SceneObject::Create("float");
    object->transform()->SetLocalPosition({1, 2, 3});
    auto* floating = object->AddComponent<Floating>();
    // The flag is set after AddComponent and still counts, because the tweens are not built until
    // the first step. Axes left false keep an empty handle.
    floating->y = true;
    world.Step(0.01f);  // first frame: the tweens are made
    ASSERT_TRUE(floating->ay);
    EXPECT_FALSE(floating->ax);
    EXPECT_FALSE(floating->az);
    EXPECT_EQ(floating->ay->loops(), -1);
    EXPECT_EQ(floating->ay->loopType(), engine::TweenLoop::Yoyo);
    EXPECT_EQ(floating->ay->ease(), engine::TweenEase::InOutSine);
    const float duration = floating->ay->duration();
    EXPECT_GE(duration, 1.0f);
    EXPECT_LE(duration, 3.0f);

    float highest = 2;
    // Sixty steps of a thirtieth are two durations: one swing out and, with Yoyo, one back. The
    // curve is flat near its ends, so the short first step hardly shifts the final position.
    for (int i = 0; i < 60; ++i) {
        world.Step(duration / 30);  // two swings
        highest = std::max(highest, object->transform()->localPosition().y);
        EXPECT_EQ(object->transform()->localPosition().x, 1.0f);
    }
    EXPECT_GE(highest, 2.0f + 10.0f - 1e-3f);  // start + gap + r with 0 <= r < 10
    EXPECT_LT(highest, 2.0f + 20.0f);
    EXPECT_NEAR(object->transform()->localPosition().y, 2.0f, 0.05f);  // back at the start

    floating->SetEnabled(false);
    // The position is read one step after disabling. From then on it has to stay exactly equal
    // through ten steps that would make up one whole swing.
    world.Step(duration / 4);
    const float frozen = object->transform()->localPosition().y;
    world.StepFrames(10, duration / 10);
    EXPECT_EQ(object->transform()->localPosition().y, frozen);
    floating->SetEnabled(true);
    // Enabling resumes the movement without building anything by hand; a tenth of a swing is
    // enough to leave the frozen spot.
    world.Step(duration / 10);
    EXPECT_NE(object->transform()->localPosition().y, frozen);
}

// One random draw serves every axis: the three axes swing with the same duration and distance.
TEST(MotionEffects, FloatingAxesShareOneDraw) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        World world;
        // Seeding has to come before the first step, since that is where the draw is made.
        UtilsExtend::SeedRandom(seed);
        auto* object = engine::SceneObject::Create("float");
        object->transform()->SetLocalPosition({1, 2, 3});
        auto* floating = object->AddComponent<Floating>();
        floating->x = floating->y = floating->z = true;
        world.Step(0.01f);
        ASSERT_TRUE(floating->ax && floating->ay && floating->az);
        EXPECT_EQ(floating->ax->duration(), floating->ay->duration()) << seed;
        EXPECT_EQ(floating->ax->duration(), floating->az->duration()) << seed;
        for (int i = 0; i < 20; ++i) {
            world.Step(0.1f);
            const Vector3 p = object->transform()->localPosition();
            // The object starts at (1, 2, 3), so subtracting the start leaves the distance
            // travelled on each axis. Equal distances at every step mean the same duration, reach
            // and curve.
            EXPECT_NEAR(p.y - 2, p.x - 1, 1e-4f) << seed;
            EXPECT_NEAR(p.z - 3, p.x - 1, 1e-4f) << seed;
        }
    }
}

TEST(MotionEffects, FadeShowJumpsToARandomScreenPointAfterEveryCycle) {
    World world;
    // The jumps depend on the screen size: 200 by 100 gives x from -100 to 100 and y from -50 to
    // 50 around the centre.
    engine::Screen::SetSize(200, 100);
    UtilsExtend::SeedRandom(11);
    auto* object = engine::SceneObject::Create("fx");
    auto* fade = object->AddComponent<FadeShow>();
    SrcAnimator* anima = fade->anima.get();
    ASSERT_NE(anima, nullptr);
    // Setting the clip through FadeShow hands it to the animator, draws a speed and registers the
    // completion event, which the checks below see as the one pending event.
    fade->SetClips(animtest::MakeSprites("fx", 3));
    // The interval is the inverse of the drawn speed, so the bounds of 1/19 and 1/3 s stand for
    // speeds from 3 to 19 frames per second.
    const float firstInterval = anima->speedTime;
    EXPECT_GE(firstInterval, 1.0f / 19 - 1e-6f);
    EXPECT_LE(firstInterval, 1.0f / 3 + 1e-6f);
    EXPECT_EQ(anima->pendingEvents(), 1u);

    std::vector<Vector3> places;
    std::set<float> intervals{firstInterval};  // a new speed is drawn at every completion
    Vector3 last = object->transform()->localPosition();
    // The step of 0.05 s is shorter than the fastest interval of about 0.0526 s, so ticks are not
    // skipped. At the slowest speed the three frames last about a second, so 30 s leave room for
    // many cycles.
    for (int i = 0; i < 600; ++i) {
        world.Step(0.05f);
        const Vector3 now = object->transform()->localPosition();
        // A jump is noticed only when x or y changes; drawing the same point twice in a row would
        // go uncounted. The test therefore asks for a minimum and not an exact number.
        if (now.x != last.x || now.y != last.y) places.push_back(now);
        last = now;
        intervals.insert(anima->speedTime);
    }
    ASSERT_GE(places.size(), 3u);
    // The set keeps different values only, so three entries mean that the speed really changed and
    // was not merely set again.
    EXPECT_GE(intervals.size(), 3u);
    for (float interval : intervals) {
        EXPECT_GE(interval, 1.0f / 19 - 1e-6f);
        EXPECT_LE(interval, 1.0f / 3 + 1e-6f);
    }
    // The lower bounds are inclusive and the upper ones exclusive, as usual for whole-number draws
    // over a range: with a width of 200, x runs from -100 to 99.
    for (const Vector3& p : places) {
        EXPECT_GE(p.x, -100.0f);
        EXPECT_LT(p.x, 100.0f);
        EXPECT_GE(p.y, -50.0f);
        EXPECT_LT(p.y, 50.0f);
        EXPECT_EQ(p.z, 0.0f);
        EXPECT_EQ(p.x, std::floor(p.x));  // integer draws
    }
    EXPECT_EQ(anima->pendingEvents(), 1u);  // the repeating event stays
    // The screen size is shared state, so it is set back for the tests that run afterwards.
    engine::Screen::SetSize(1280, 720);
}

}  // namespace
}  // namespace keel
