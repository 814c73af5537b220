// Geometry helpers: angles, neighbours, packed cells, tolerant equality, on-screen nearness of
// UI rects, parabolas (and the flight along one), Bezier points, random arcs and tile-map cells.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "engine/Errors.h"
#include "engine/Random.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/Transform.h"
#include "engine/camera/Camera.h"
#include "engine/test/World.h"
#include "engine/tilemap/Tilemap.h"
#include "engine/tween/Tweener.h"
#include "support/NearExpect.h"
#include "util/UtilsExtend.h"

namespace keel {
namespace {

using engine::Quaternion;
using engine::Vector2;
using engine::Vector2Int;
using engine::Vector3;
using keel::test::ExpectNear;
using keel::test::ExpectSameRotation;

// Puts x in the high 16 bits and y in the low 16, so Pack(5, 3) is 5 * 65536 + 3 = 327683. The
// mask keeps the sign bits of a negative y out of x, and the unsigned casts let a negative x be
// shifted as plain bits.
int Pack(int x, int y) {
    return static_cast<int>((static_cast<uint32_t>(x) << 16) | (static_cast<uint32_t>(y) & 0xFFFF));
}

TEST(Geometry, AnglesAndDirections) {
    struct Case {
        Vector2 from, to;
        float degrees;
    };
    // The expected angle is that of to minus from, counter-clockwise from the +x axis. From {1, 1}
    // to {3, 3} the offset is {2, 2}, so 45; from {2, 0} to {1, 0} it points along -x, so 180.
    for (const Case& c :
         {Case{{0, 0}, {0, 1}, 90}, Case{{0, 0}, {-1, 0}, 180}, Case{{1, 1}, {3, 3}, 45},
          Case{{0, 0}, {0, -2}, -90}, Case{{2, 0}, {1, 0}, 180}}) {
        SCOPED_TRACE(c.degrees);
        ExpectSameRotation(UtilsExtend::AngleByVector(c.from, c.to),
                           Quaternion::AngleAxis(c.degrees, Vector3::forward));
    }
    struct Direction {
        float degrees;
        Vector2 unit;
    };
    // The reverse direction: the unit vector is the cosine and sine of the angle. The tolerance is
    // there because the float cosine of 90 degrees need not be exactly zero.
    for (const Direction& d :
         {Direction{90, {0, 1}}, Direction{0, {1, 0}}, Direction{180, {-1, 0}},
          Direction{-90, {0, -1}}, Direction{45, {0.70710678f, 0.70710678f}}}) {
        SCOPED_TRACE(d.degrees);
        ExpectNear(UtilsExtend::DirectionToDegrees(d.degrees), d.unit, 1e-6f);
    }
}

TEST(Geometry, LookAtRotationLooksFromTheTransform) {
    engine::test::World world;
    auto* self = engine::SceneObject::Create("self")->transform();
    // The transform stands off the origin so that a helper which ignored its position would fail.
    // The target {2, 0, 1} is {1, 0, 1} away, a turn of 45 degrees about y.
    self->SetPosition({1, 0, 0});
    ExpectSameRotation(UtilsExtend::LookAtRotation(self, {1, 0, 5}), Quaternion::identity);
    ExpectSameRotation(UtilsExtend::LookAtRotation(self, {2, 0, 1}), Quaternion::Euler(0, 45, 0));
    // Looking down is a positive pitch.
    ExpectSameRotation(UtilsExtend::LookAtRotation(self, {1, -1, 1}), Quaternion::Euler(45, 0, 0));
    EXPECT_THROW(UtilsExtend::LookAtRotation(nullptr, {}), engine::NullReferenceError);
}

TEST(Geometry, EightRoundListsNeighboursInItsFixedOrder) {
    // The lists are compared as sequences, so a changed order fails even with the same cells. The
    // second argument is the distance to the neighbours and not a radius to fill: a step of 2
    // around {5, -3} still gives eight cells, with x from 3, 5, 7 and y from -5, -3, -1.
    EXPECT_EQ(UtilsExtend::EightRound(Vector2Int{0, 0}, 1),
              (std::vector<Vector2Int>{
                  {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}, {-1, 1}, {-1, -1}, {-1, 0}}));
    EXPECT_EQ(UtilsExtend::EightRound(Vector2Int{5, -3}, 2),
              (std::vector<Vector2Int>{
                  {5, -5}, {5, -1}, {7, -5}, {7, -3}, {7, -1}, {3, -1}, {3, -5}, {3, -3}}));
    // 32-bit coordinates wrap rather than overflow.
    const auto wrapped = UtilsExtend::EightRound(Vector2Int{INT_MAX, 0}, 1);
    // Index 3 is the neighbour at {+1, 0}, so INT_MAX + 1 must come out as INT_MIN. Plain signed
    // addition would be undefined here.
    EXPECT_EQ(wrapped[3], (Vector2Int{INT_MIN, 0}));
    // The float form keeps the same order. These values are exact in binary, which is why the
    // comparison below allows no tolerance.
    const auto points = UtilsExtend::EightRound(Vector2{0.5f, 0}, 2);
    const std::vector<Vector2> expected{{0.5f, -2}, {0.5f, 2},  {2.5f, -2},  {2.5f, 0},
                                        {2.5f, 2},  {-1.5f, 2}, {-1.5f, -2}, {-1.5f, 0}};
    ASSERT_EQ(points.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
        ExpectNear(points[i], expected[i], 0);
}

TEST(Geometry, SquaredDistancesAndPackedCells) {
    // The offset is {3, 4, 0}, so the result is 9 + 16 = 25 with no root taken.
    EXPECT_FLOAT_EQ(UtilsExtend::DistanceNoSqrt(Vector3{1, 2, 3}, Vector3{4, 6, 3}), 25);
    EXPECT_FLOAT_EQ(UtilsExtend::DistanceNoSqrt(Vector2{1, 2}, Vector2{-2, -2}), 25);

    struct Packed {
        int val, x, y;
    };
    // Each half is read as a signed 16-bit number. 65535 has only its low half set, which is y =
    // -1 beside x = 0, and -65536 has only its high half set, which is x = -1 beside y = 0.
    for (const Packed& p :
         {Packed{327683, 5, 3}, Packed{65535, 0, -1}, Packed{-65536, -1, 0}, Packed{-1, -1, -1},
          Packed{0x7FFF7FFF, 32767, 32767}, Packed{static_cast<int>(0x80008000u), -32768, -32768},
          Packed{Pack(-3, 2), -3, 2}}) {
        SCOPED_TRACE(p.val);
        EXPECT_EQ(UtilsExtend::X(p.val), p.x);
        EXPECT_EQ(UtilsExtend::Y(p.val), p.y);
        EXPECT_EQ(UtilsExtend::XY(p.val), std::make_pair(p.x, p.y));
    }
    // Squared as well: offsets of 3 and 4 give 25, and offsets of 6 and -8 give 100.
    EXPECT_FLOAT_EQ(UtilsExtend::DistanceRound(Pack(1, 1), Pack(4, 5)), 25);
    EXPECT_FLOAT_EQ(UtilsExtend::DistanceRound(Pack(-3, 2), Pack(3, -6)), 100);
    // Past 32767 per axis the 32-bit sum wraps, as the packed form's arithmetic does.
    EXPECT_FLOAT_EQ(UtilsExtend::DistanceRound(Pack(32767, 0), Pack(-32768, 0)), -131071);
}

TEST(Geometry, RoundEqualToleratesOneMillionthInclusive) {
    // Floats just above 1 are about 1.19e-7 apart, so 1.000001f is really some 9.5e-7 away and
    // falls within the bound.
    EXPECT_TRUE(UtilsExtend::RoundEqual(1.0f, 1.000001f));
    EXPECT_FALSE(UtilsExtend::RoundEqual(1.0f, 1.00001f));
    EXPECT_TRUE(UtilsExtend::RoundEqual(0.0f, 1e-6f)) << "the bound itself is equal";
    EXPECT_FALSE(UtilsExtend::RoundEqual(0.0f, 1.1e-6f));
    EXPECT_TRUE(UtilsExtend::RoundEqual(Vector2{1, 2}, Vector2{1, 2.0000005f}));
    // Every component must be within the bound by itself, so the pairs here differ in x alone and
    // then in y alone.
    EXPECT_FALSE(UtilsExtend::RoundEqual(Vector2{1, 2}, Vector2{1.00002f, 2}));
    EXPECT_FALSE(UtilsExtend::RoundEqual(Vector2{1, 2}, Vector2{1, 2.00002f}));
    EXPECT_TRUE(UtilsExtend::RoundEqual(Vector3{1, 2, 3}, Vector3{1, 2, 3}));
    EXPECT_FALSE(UtilsExtend::RoundEqual(Vector3{1, 2, 3}, Vector3{1, 2, 3.0001f}));
    EXPECT_FALSE(UtilsExtend::RoundEqual(Quaternion{0, 0, 0, 1}, Quaternion{0, 0, 0, 0.9999f}))
        << "every component counts, w too";
    for (int i = 0; i < 4; ++i) {
        // Moves one component at a time by twice the tolerance, so a comparison that skipped any
        // of the four would be caught.
        Quaternion off{0.5f, 0.5f, 0.5f, 0.5f};
        off[i] += 2e-6f;
        EXPECT_FALSE(UtilsExtend::RoundEqual(Quaternion{0.5f, 0.5f, 0.5f, 0.5f}, off)) << i;
    }
    EXPECT_TRUE(UtilsExtend::RoundEqual(Quaternion{0.5f, 0.5f, 0.5f, 0.5f},
                                        Quaternion{0.5f, 0.5f, 0.5f, 0.5000005f}));
}

// A main camera that maps world (x, y) to the same screen pixel, 10 units in front.
class OnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        engine::Screen::SetSize(1280, 720);
        auto* object = engine::SceneObject::Create("camera");
        // The tag is what makes this the main camera. The range test later removes it to see the
        // call fail.
        object->SetTag("MainCamera");
        camera = object->AddComponent<engine::Camera>();
        camera->SetOrthographic(true);
        // The orthographic size is half the visible height, so 360 shows 720 units on 720 pixels,
        // one unit to a pixel. With the camera at the screen's centre, {640, 360}, the world
        // origin falls on pixel {0, 0}. Changing the screen size, this size or the position alone
        // breaks that match.
        camera->SetOrthographicSize(360);
        object->transform()->SetPosition({640, 360, -10});
    }
    // Positions are in world units, which this camera maps to equal pixel numbers, so the test
    // tables can be read as pixels.
    engine::RectTransform* Rect(Vector3 at, Vector2 size) {
        auto* rect = engine::SceneObject::CreateUI("rect")->rectTransform();
        rect->SetPosition(at);
        rect->SetSizeDelta(size);
        return rect;
    }
    engine::test::World world;
    engine::Camera* camera = nullptr;
};

TEST_F(OnScreen, CheckInRangeComparesScreenDistanceWithTheMeanDiagonal) {
    struct Case {
        const char* name;
        Vector3 a, b;
        Vector2 sizeA, sizeB;
        bool inRange;
    };
    // The limit is the diagonal of the averaged size, not the average of the two diagonals. Sizes
    // {200, 50} and {100, 50} average to {150, 50}, whose diagonal is 158.11, so 158 is in range
    // and 158.2 is not; averaging the diagonals would give 158.98 and let both in. The limit
    // itself counts as in range, as the zero-size case shows. Depth adds to the distance: offsets
    // of 100 and 110 make 148.7, past 141.4.
    const Case cases[] = {
        {"141 apart", {100, 100, 0}, {241, 100, 0}, {100, 100}, {100, 100}, true},
        {"142 apart", {100, 100, 0}, {242, 100, 0}, {100, 100}, {100, 100}, false},
        {"diagonal", {0, 0, 0}, {100, 100, 0}, {100, 100}, {100, 100}, true},
        {"depth counts", {100, 100, 0}, {200, 100, 110}, {100, 100}, {100, 100}, false},
        {"mean of two sizes", {0, 0, 0}, {158, 0, 0}, {200, 50}, {100, 50}, true},
        {"mean of two sizes, past it", {0, 0, 0}, {158.2f, 0, 0}, {200, 50}, {100, 50}, false},
        {"same place, zero size", {5, 5, 0}, {5, 5, 0}, {0, 0}, {0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UtilsExtend::CheckInRange(Rect(c.a, c.sizeA), Rect(c.b, c.sizeB)), c.inRange);
    }
    EXPECT_THROW(UtilsExtend::CheckInRange(nullptr, Rect({}, {})), engine::NullReferenceError);
    EXPECT_THROW(UtilsExtend::CheckInRange(Rect({}, {}), nullptr), engine::NullReferenceError);
    // Both rects are valid here, so the throw comes from the lack of a main camera.
    camera->sceneObject()->SetTag("Untagged");
    EXPECT_THROW(UtilsExtend::CheckInRange(Rect({}, {}), Rect({}, {})), engine::NullReferenceError);
}

TEST(Geometry, ParabolaArcsAboveTheLineAndClampsOnlyTheBlend) {
    struct Case {
        Vector3 start, end;
        float height, t;
        Vector3 point;
    };
    // The point is the blend of the ends plus height * 4t(1 - t) on y. Only the blend clamps t: at
    // 1.5 it stays at the end, while the arc term is 2 * 4 * 1.5 * -0.5 = -6. In the last case the
    // blend gives y 1.5 and the arc adds 0.75, so 2.25.
    const Case cases[] = {
        {{0, 0, 0}, {10, 0, 0}, 2, 0.5f, {5, 2, 0}},
        {{0, 0, 0}, {10, 0, 0}, 2, 1, {10, 0, 0}},
        {{0, 0, 0}, {10, 0, 0}, 2, 0, {0, 0, 0}},
        {{0, 0, 0}, {10, 0, 0}, 2, 1.5f, {10, -6, 0}},
        {{0, 0, 0}, {10, 0, 0}, 2, -0.5f, {0, -6, 0}},
        {{0, 1, 0}, {10, 3, 4}, 1, 0.25f, {2.5f, 2.25f, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        ExpectNear(UtilsExtend::Parabola(c.start, c.end, c.height, c.t), c.point);
        ExpectNear(UtilsExtend::Parabola(Vector2(c.start), Vector2(c.end), c.height, c.t),
                   Vector2(c.point));
    }
}

TEST(Geometry, DoParabolaFliesAHundredUnitArcAndLandsExactly) {
    engine::test::World world;
    auto* self = engine::SceneObject::Create("arrow")->transform();
    self->SetPosition({0, 0, 0});
    auto tween = UtilsExtend::DoParabola(self, {10, 0, 0}, 1);
    ASSERT_TRUE(tween);
    // The ease must be linear for the positions below to follow from time alone: at 0.75 s the
    // height is 100 * 4 * 0.75 * 0.25 = 75.
    EXPECT_EQ(tween->ease(), engine::TweenEase::Linear);
    world.Step(0.5f);
    ExpectNear(self->position(), {5, 100, 0}, 1e-3f);
    world.Step(0.25f);
    ExpectNear(self->position(), {7.5f, 75, 0}, 1e-3f);
    // This step runs 0.25 s past the end of the flight, and the position must stop at the target
    // instead of following the arc below it.
    world.Step(0.5f);
    EXPECT_TRUE(Vector3::ExactlyEqual(self->position(), {10, 0, 0}));
    EXPECT_FALSE(tween->isActive());

    // Landing is exact even where the arc's arithmetic rounds.
    const Vector3 from{0.1f, 0.3f, 0.7f}, to{0.7f, 1.9f, -0.3f};
    self->SetPosition(from);
    UtilsExtend::DoParabola(self, to, 0.3f);
    // Two frames of 0.2 s carry the flight past its 0.3 s.
    world.StepFrames(2, 0.2f);
    EXPECT_TRUE(Vector3::ExactlyEqual(self->position(), to));

    // A flier destroyed in flight takes its tween with it.
    auto* doomed = engine::SceneObject::Create("doomed")->transform();
    auto flight = UtilsExtend::DoParabola(doomed, {10, 0, 0}, 1);
    engine::Destroy(doomed->sceneObject());
    world.StepFrames(3, 0.5f);
    EXPECT_FALSE(flight->isActive());
    EXPECT_THROW(UtilsExtend::DoParabola(nullptr, {}, 1), engine::NullReferenceError);
}

TEST(Geometry, BezierPointsAndRandomArcs) {
    const Vector3 p0{0, 0, 0}, p1{2, 4, 0}, p2{4, 0, 2};
    // Despite the name the curve is quadratic, with p1 as its single control point: the weights
    // are (1 - t)^2, 2t(1 - t) and t^2. At 0.5 they are 0.25, 0.5 and 0.25, which gives {2, 2,
    // 0.5}.
    EXPECT_TRUE(Vector3::ExactlyEqual(UtilsExtend::CalculateCubicBezierPoint(0, p0, p1, p2), p0));
    EXPECT_TRUE(Vector3::ExactlyEqual(UtilsExtend::CalculateCubicBezierPoint(1, p0, p1, p2), p2));
    ExpectNear(UtilsExtend::CalculateCubicBezierPoint(0.5f, p0, p1, p2), {2, 2, 0.5f});
    ExpectNear(UtilsExtend::CalculateCubicBezierPoint(0.25f, p0, p1, p2),
               0.5625f * p0 + 0.375f * p1 + 0.0625f * p2);

    // A count of zero or less gives an empty list, even at INT_MIN.
    for (int count : {0, -1, -1000, INT_MIN})
        EXPECT_TRUE(UtilsExtend::DrawCurve(p0, p2, count).empty()) << count;
    // A single point is the end of the curve, because the points start one step after the start.
    const auto one = UtilsExtend::DrawCurve({1, 2, 3}, {7, 8, 9}, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_TRUE(Vector3::ExactlyEqual(one[0], {7, 8, 9}));

    // The control point is the sum of the ends with y scaled by a draw from 0.1 to 0.5.
    const Vector3 start{1, 2, 3}, end{5, 6, -1};
    // Seeding twice with the same number shows in advance the value DrawCurve will draw. This
    // holds only while DrawCurve makes this same draw first.
    engine::Random::InitState(99);
    const float r = engine::Random::Range(0.1f, 0.5f);
    engine::Random::InitState(99);
    const auto points = UtilsExtend::DrawCurve(start, end, 4);
    ASSERT_EQ(points.size(), 4u);
    // The ends sum to {6, 8, 2}, and only y is scaled by the draw.
    const Vector3 q{6, 8 * r, 2};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // With four points t runs through 0.25, 0.5, 0.75 and 1, so the start is never returned
        // and the end always is.
        ExpectNear(points[static_cast<size_t>(i)],
                   UtilsExtend::CalculateCubicBezierPoint((i + 1) / 4.0f, start, q, end));
    }
    EXPECT_TRUE(Vector3::ExactlyEqual(points.back(), end));
    // Many seeds check the range of the draw itself: with both ends at y 10 the first of two
    // points must lie between 6 and 10.
    for (int seed = 0; seed < 200; ++seed) {
        engine::Random::InitState(static_cast<uint64_t>(seed));
        const Vector3 mid = UtilsExtend::DrawCurve({0, 10, 0}, {0, 10, 0}, 2)[0];
        // At t 0.5 the point is 0.25 start + 0.5 q + 0.25 end: y = 5 + 10 r.
        ASSERT_GE(mid.y, 5 + 10 * 0.1f - 1e-4f);
        ASSERT_LE(mid.y, 5 + 10 * 0.5f + 1e-4f);
    }
}

TEST(Geometry, CellCentreComesFromTheTileMap) {
    engine::test::World world;
    auto* map = engine::SceneObject::Create("map")->AddComponent<engine::Tilemap>();
    map->SetCellSize({2, 2, 0});
    map->transform()->SetPosition({0, 0, 3});
    // A centre lies half a cell past its corner: x is (1 + 0.5) * 2 = 3 and y is (-1 + 0.5) * 2 =
    // -1. The z of 3 comes from the map's own position.
    ExpectNear(UtilsExtend::GetCellCenterWorld(map, 1, -1, 0), {3, -1, 3});
    EXPECT_THROW(UtilsExtend::GetCellCenterWorld(nullptr, 0, 0, 0), engine::NullReferenceError);
}

}  // namespace
}  // namespace keel
