/*
 * These tests pin down the conventions and edge cases of the vector, quaternion, scalar and colour
 * maths, using values that can be worked out by hand. Rotations are mostly judged by what they do
 * to a vector or by quaternion equality, since one rotation has two quaternions of opposite sign
 * and many Euler triples. Expected results are literals or come from a second route, such as a
 * product of AngleAxis turns or an arc tangent. The tests share no mutable state and can run in
 * any order. Degenerate inputs (zero vectors, zero lengths, NaN, fractions outside 0..1) have
 * defined results here, and changing one is a change of behaviour.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/Math.h"

namespace keel::engine {
namespace {

// An absolute tolerance, meant for results of about unit size, where float rounding is near 1e-7
// per step.
constexpr float kTol = 1e-4f;

// Compares component by component, so a failure shows which axis is off. The checks are non-fatal,
// so a loop goes on to its remaining cases. A tolerance of 0 demands equal values.
void ExpectNear(const Vector3& actual, const Vector3& expected, float tol = kTol) {
    EXPECT_NEAR(actual.x, expected.x, tol);
    EXPECT_NEAR(actual.y, expected.y, tol);
    EXPECT_NEAR(actual.z, expected.z, tol);
}

// --- Axis conventions: y up, x right, z forward, left-handed; Euler applies z, then x, then y.

struct AxisCase {
    Vector3 euler;
    Vector3 input;
    Vector3 expected;
};

TEST(QuaternionAxes, EulerTurnsAxesTheDocumentedWay) {
    // Quarter turns carry one axis onto another, so a wrong sign or order lands on a visibly
    // different axis. For {90, 90, 0}, x takes forward to down and y then leaves down alone; with
    // y first, forward would go to right and stay there.
    const AxisCase cases[] = {
        {{0, 90, 0}, Vector3::forward, Vector3::right},  // positive y: forward toward right
        {{0, 90, 0}, Vector3::right, Vector3::back},
        {{90, 0, 0}, Vector3::forward, Vector3::down},  // positive x pitches forward down
        {{90, 0, 0}, Vector3::up, Vector3::forward},
        {{0, 0, 90}, Vector3::right, Vector3::up},  // positive z: counter-clockwise from behind
        {{0, 0, 90}, Vector3::up, Vector3::left},
        // Order: z first, then x, then y. z=90 takes right to up, x=90 takes up to forward,
        // y=90 takes forward to right.
        {{90, 90, 90}, Vector3::right, Vector3::right},
        {{90, 90, 0}, Vector3::forward, Vector3::down},
        {{0, 90, 90}, Vector3::right, Vector3::up},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "euler " << c.euler.x << "," << c.euler.y << "," << c.euler.z);
        ExpectNear(Quaternion::Euler(c.euler) * c.input, c.expected);
    }
}

TEST(QuaternionAxes, EulerMatchesAngleAxisComposition) {
    // Three different non-zero angles, so that swapping two axes or dropping a sign changes the
    // result.
    const Vector3 e{30, -50, 70};
    // The rightmost factor acts on a vector first, so this product turns about z, then x, then y.
    Quaternion composed = Quaternion::AngleAxis(e.y, Vector3::up) *
                          Quaternion::AngleAxis(e.x, Vector3::right) *
                          Quaternion::AngleAxis(e.z, Vector3::forward);
    EXPECT_TRUE(Quaternion::Euler(e) == composed);
}

TEST(QuaternionAxes, TiltedCameraLooksDownAtTheOrigin) {
    // A camera at (0, 8, -4) pitched 65 degrees looks (within a couple of degrees) at the origin.
    Vector3 camera{0, 8, -4};
    Vector3 look = Quaternion::Euler(65, 0, 0) * Vector3::forward;
    EXPECT_LT(look.y, 0.0f);
    EXPECT_NEAR(look.z, std::cos(65 * Mathf::Deg2Rad), kTol);
    // The exact pitch towards the origin is atan(8 / 4), about 63.4 degrees, so 65 misses by about
    // 1.6 and stays under the limit of 2.
    EXPECT_LT(Vector3::Angle(look, Vector3::zero - camera), 2.0f);
    EXPECT_NEAR(Vector3::Angle(Vector3::forward, Vector3::zero - camera),
                std::atan(8.0f / 4.0f) * Mathf::Rad2Deg, 1e-3f);
}

TEST(Vector3Test, CrossIsLeftHanded) {
    // With up (0, 1, 0) and forward (0, 0, 1) the product is (1, 0, 0), which is right. Swapping
    // the operands would give left.
    ExpectNear(Vector3::Cross(Vector3::up, Vector3::forward), Vector3::right);
    ExpectNear(Vector3::Cross(Vector3::forward, Vector3::right), Vector3::up);
}

// --- Euler angles round trip and stay in 0..360.

TEST(QuaternionEuler, EulerAnglesRoundTrip) {
    // The pitches are equivalent to angles inside (-90, 90); 300, for one, is -60. A pitch of 100
    // would not fit the checks below, because the same rotation also reads as pitch 80 with y and
    // z turned by 180.
    const Vector3 cases[] = {{0, 0, 0},    {65, 0, 0},     {10, 20, 30},     {-30, 45, -60},
                             {80, 170, 5}, {300, 359, 1},  {0, 180, 0},      {45, -135, 90},
                             {89, 10, 20}, {-89.5f, 0, 0}, {12.5f, 270, 180}};
    for (const auto& e : cases) {
        SCOPED_TRACE(testing::Message() << e.x << "," << e.y << "," << e.z);
        Quaternion q = Quaternion::Euler(e);
        Vector3 back = q.eulerAngles();
        for (int i = 0; i < 3; ++i) {
            // The range is half open: an input of -30 has to read as 330, and a full turn as 0
            // rather than 360.
            EXPECT_GE(back[i], 0.0f);
            EXPECT_LT(back[i], 360.0f);
        }
        // The same angles when the pitch is inside (-90, 90), else an equivalent rotation.
        EXPECT_TRUE(Quaternion::Euler(back) == q);
        // The difference is taken modulo 360, so 330 matches an input of -30. The tolerance is
        // wider than kTol because close to a pitch of 90 degrees a tiny rounding error in the
        // quaternion becomes a much larger error in the angles.
        EXPECT_NEAR(Mathf::DeltaAngle(back.x, e.x), 0.0f, 1e-2f);
        EXPECT_NEAR(Mathf::DeltaAngle(back.y, e.y), 0.0f, 1e-2f);
        EXPECT_NEAR(Mathf::DeltaAngle(back.z, e.z), 0.0f, 1e-2f);
    }
}

// With the pitch at 90 or -90 the y and z turns share one axis, so the separate angles cannot be
// recovered. At 90 just y - z counts (30 - 40 = -10), at -90 just y + z (70). That is why pitch is
// the one angle compared here.
TEST(QuaternionEuler, StraightUpOrDownGivesAnEquivalentRotation) {
    for (float pitch : {90.0f, -90.0f}) {
        Quaternion q = Quaternion::Euler(pitch, 30, 40);
        Vector3 back = q.eulerAngles();
        EXPECT_NEAR(Mathf::DeltaAngle(back.x, pitch), 0.0f, 0.1f);
        // Two perpendicular axes fix a rotation, so forward and right together are enough to show
        // that both are the same.
        ExpectNear(Quaternion::Euler(back) * Vector3::forward, q * Vector3::forward, 1e-3f);
        ExpectNear(Quaternion::Euler(back) * Vector3::right, q * Vector3::right, 1e-3f);
    }
}

TEST(QuaternionEuler, IdentityReadsAsZeros) {
    ExpectNear(Quaternion::identity.eulerAngles(), Vector3::zero, 0.0f);
    // This comparison does not wrap, so a tiny negative angle that came back as nearly 360 would
    // fail.
    ExpectNear(Quaternion::Euler(0, -1e-6f, 0).eulerAngles(), Vector3::zero, 1e-3f);
}

// --- Quaternion operations.

TEST(QuaternionOps, LookRotationPointsForwardAlongTheDirection) {
    // The directions have different lengths and include straight up and straight down, where the
    // default up hint is parallel to the direction and cannot fix the roll.
    const Vector3 dirs[] = {{0, 0, 1},  {1, 0, 0}, {0, -8, 4}, {-3, 2, -5},
                            {0, 0, -1}, {0, 1, 0}, {0, -2, 0}};
    for (const auto& d : dirs) {
        SCOPED_TRACE(testing::Message() << d.x << "," << d.y << "," << d.z);
        Quaternion q = Quaternion::LookRotation(d);
        ExpectNear(q * Vector3::forward, d.normalized());
        EXPECT_NEAR(std::sqrt(Quaternion::Dot(q, q)), 1.0f, 1e-5f);
        // Up stays in the vertical plane through the direction, on the upper side.
        if (std::fabs(d.normalized().y) < 0.99f) {
            // The vertical directions are skipped because up has no upper side there. For (0, -8,
            // 4) the normalized y is about -0.89, so it is checked. A horizontal right axis means
            // there is no roll.
            Vector3 up = q * Vector3::up;
            EXPECT_GT(up.y, 0.0f);
            EXPECT_NEAR(Vector3::Dot(q * Vector3::right, Vector3::up), 0.0f, kTol);
        }
    }
    // A zero vector has no direction to look along, so the result is no rotation instead of NaN
    // components.
    EXPECT_TRUE(Quaternion::LookRotation(Vector3::zero) == Quaternion::identity);
}

TEST(QuaternionOps, LookRotationHonoursTheUpHint) {
    // The hint is perpendicular to the direction, so it can be met exactly; the result is a roll
    // of -90 degrees about z.
    Quaternion q = Quaternion::LookRotation(Vector3::forward, Vector3::right);
    ExpectNear(q * Vector3::up, Vector3::right);
}

TEST(QuaternionOps, SlerpAndLerp) {
    Quaternion a = Quaternion::identity;
    Quaternion b = Quaternion::Euler(0, 90, 0);
    EXPECT_TRUE(Quaternion::Slerp(a, b, 0.5f) == Quaternion::Euler(0, 45, 0));
    EXPECT_NEAR(Quaternion::Angle(a, Quaternion::Slerp(a, b, 0.25f)), 22.5f, 1e-3f);
    // Clamped fraction; the unclamped form goes past the end.
    EXPECT_TRUE(Quaternion::Slerp(a, b, 2.0f) == b);
    EXPECT_TRUE(Quaternion::Slerp(a, b, -1.0f) == a);
    EXPECT_TRUE(Quaternion::SlerpUnclamped(a, b, 2.0f) == Quaternion::Euler(0, 180, 0));
    EXPECT_TRUE(Quaternion::Lerp(a, b, 5.0f) == b);
    // Halfway, a normalized straight-line blend meets Slerp by symmetry. At 0.25 such a blend
    // would give about 21.6 degrees instead of 22.5, so the two are compared at the midpoint.
    EXPECT_TRUE(Quaternion::Lerp(a, b, 0.5f) == Quaternion::Euler(0, 45, 0));
    // The shorter arc even when b is given with the opposite sign.
    Quaternion negB{-b.x, -b.y, -b.z, -b.w};
    // Without the sign correction the blend would take the 270 degree way round and its midpoint
    // would be -135 degrees.
    EXPECT_TRUE(Quaternion::Slerp(a, negB, 0.5f) == Quaternion::Euler(0, 45, 0));
}

TEST(QuaternionOps, AngleInverseAndRotateTowards) {
    Quaternion a = Quaternion::Euler(10, 20, 30);
    Quaternion b = Quaternion::Euler(0, 120, 0);
    EXPECT_NEAR(Quaternion::Angle(Quaternion::identity, b), 120.0f, 1e-3f);
    // Exact zero is required. An arc cosine of a dot product that rounds to just under 1 would
    // give a small non-zero angle.
    EXPECT_EQ(Quaternion::Angle(a, a), 0.0f);
    EXPECT_TRUE(Quaternion::Inverse(a) * a == Quaternion::identity);
    ExpectNear(Quaternion::Inverse(a) * (a * Vector3{1, 2, 3}), Vector3{1, 2, 3});

    Quaternion step = Quaternion::RotateTowards(Quaternion::identity, b, 30.0f);
    EXPECT_NEAR(Quaternion::Angle(Quaternion::identity, step), 30.0f, 1e-3f);
    // The limit of 500 exceeds the 120 degrees between the two, so the turn stops at b and does
    // not overshoot.
    EXPECT_TRUE(Quaternion::RotateTowards(Quaternion::identity, b, 500.0f) == b);
}

TEST(QuaternionOps, FromToRotation) {
    // Opposite vectors are the hard cases: their cross product is zero and gives no axis.
    // Whichever perpendicular axis is used passes, because the test looks just at where `from`
    // ends up.
    const std::pair<Vector3, Vector3> cases[] = {{{1, 0, 0}, {0, 1, 0}},
                                                 {{0, 0, 1}, {0, 0, 1}},
                                                 {{0, 0, 1}, {0, 0, -3}},
                                                 {{1, 2, 3}, {-4, 0, 1}},
                                                 {{0, 1, 0}, {0, -1, 0}}};
    for (const auto& [from, to] : cases) {
        // A rotation keeps length, so both sides are normalized before comparing; {0, 0, -3} is
        // reached as {0, 0, -1}.
        ExpectNear(Quaternion::FromToRotation(from, to) * from.normalized(), to.normalized());
    }
}

TEST(QuaternionOps, NormalizeAndEquality) {
    // Dividing by the length 2 gives w = 1 without rounding, which is why exact equality can be
    // asked for.
    Quaternion q{0, 0, 0, 2};
    q.Normalize();
    EXPECT_TRUE(Quaternion::ExactlyEqual(q, Quaternion::identity));
    EXPECT_TRUE(Quaternion::Normalize({0, 0, 0, 0}) == Quaternion::identity);
    // A full turn is the same rotation although its components are negated.
    EXPECT_TRUE(Quaternion::Euler(0, 360, 0) == Quaternion::identity);
    // One degree gives w = cos(0.5 degrees), about 0.99996, so the tolerance of == must be tight
    // enough to tell that from 1.
    EXPECT_FALSE(Quaternion::Euler(0, 1, 0) == Quaternion::identity);
}

// --- Vectors.

TEST(VectorTest, NormalizeOfZeroOrTinyIsZero) {
    EXPECT_TRUE(Vector3::ExactlyEqual(Vector3::zero.normalized(), Vector3::zero));
    // The length 1e-7 is not zero but counts as too short to carry a direction.
    EXPECT_TRUE(Vector2::ExactlyEqual(Vector2{1e-7f, 0}.normalized(), Vector2::zero));
    Vector3 v{3, 0, 4};
    v.Normalize();
    EXPECT_FLOAT_EQ(v.magnitude(), 1.0f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
}

TEST(VectorTest, LerpClampsItsFraction) {
    const std::pair<float, float> cases[] = {
        {-1.0f, 0.0f}, {0.25f, 2.5f}, {1.0f, 10.0f}, {3.0f, 10.0f}};
    for (const auto& [t, expected] : cases) {
        EXPECT_FLOAT_EQ(Vector3::Lerp({0, 0, 0}, {10, 0, 0}, t).x, expected);
        EXPECT_FLOAT_EQ(Vector2::Lerp({0, 0}, {0, 10}, t).y, expected);
        EXPECT_FLOAT_EQ(Mathf::Lerp(0, 10, t), expected);
    }
    EXPECT_FLOAT_EQ(Vector3::LerpUnclamped({0, 0, 0}, {10, 0, 0}, 3.0f).x, 30.0f);
}

TEST(VectorTest, AngleAndSignedAngle) {
    EXPECT_NEAR(Vector2::Angle({1, 0}, {0, 1}), 90.0f, kTol);
    EXPECT_NEAR(Vector2::Angle({1, 0}, {-1, 0}), 180.0f, kTol);
    EXPECT_EQ(Vector2::Angle({1, 0}, {0, 0}), 0.0f);
    // The cosine of this angle is about 1 - 5e-9, which rounds to 1 in float, so a float arc
    // cosine would return 0. The expected 0.0057 degrees needs a method that keeps small angles.
    EXPECT_NEAR(Vector2::Angle({1, 0}, {1, 1e-4f}), 1e-4f * Mathf::Rad2Deg, 1e-5f);
    EXPECT_NEAR(Vector3::Angle({1, 0, 0}, {1, 1, 0}), 45.0f, kTol);

    EXPECT_NEAR(Vector2::SignedAngle({1, 0}, {0, 1}), 90.0f, kTol);  // counter-clockwise
    EXPECT_NEAR(Vector2::SignedAngle({1, 0}, {0, -1}), -90.0f, kTol);
    EXPECT_NEAR(Vector2::SignedAngle({0, 1}, {-1, 1}), 45.0f, kTol);
    // Signed about an axis, agreeing with the sense of AngleAxis.
    EXPECT_NEAR(Vector3::SignedAngle(Vector3::forward, Vector3::right, Vector3::up), 90.0f, kTol);
    // Reversing the axis reverses the sign, while the size of the angle stays 90.
    EXPECT_NEAR(Vector3::SignedAngle(Vector3::forward, Vector3::right, Vector3::down), -90.0f,
                kTol);
    Vector3 turned = Quaternion::AngleAxis(-35, Vector3::up) * Vector3::forward;
    EXPECT_NEAR(Vector3::SignedAngle(Vector3::forward, turned, Vector3::up), -35.0f, 1e-3f);
}

TEST(VectorTest, MoveTowardsStopsAtTheTarget) {
    Vector3 a{0, 0, 0}, b{3, 4, 0};
    // The distance is 5, so a step of 1 covers a fifth of it: (3 / 5, 4 / 5, 0).
    ExpectNear(Vector3::MoveTowards(a, b, 1.0f), {0.6f, 0.8f, 0});
    EXPECT_TRUE(Vector3::ExactlyEqual(Vector3::MoveTowards(a, b, 100.0f), b));
    // Start and target coincide, so the distance is zero and must not be divided by.
    EXPECT_TRUE(Vector2::ExactlyEqual(Vector2::MoveTowards({1, 1}, {1, 1}, 1.0f), {1, 1}));
    EXPECT_FLOAT_EQ(Mathf::MoveTowards(0, 1, 5), 1.0f);
    EXPECT_FLOAT_EQ(Mathf::MoveTowards(0, -1, 0.25f), -0.25f);
}

TEST(VectorTest, ProjectReflectClamp) {
    // The target need not be a unit vector: the dot product 15 over the squared length 25, times
    // 5, gives 3.
    ExpectNear(Vector3::Project({2, 3, 4}, {0, 5, 0}), {0, 3, 0});
    ExpectNear(Vector3::Project({2, 3, 4}, Vector3::zero), Vector3::zero);
    ExpectNear(Vector3::Reflect({1, -1, 0}, Vector3::up), {1, 1, 0});
    ExpectNear(Vector3::ClampMagnitude({30, 40, 0}, 5), {3, 4, 0});
    ExpectNear(Vector3::ClampMagnitude({0.3f, 0.4f, 0}, 5), {0.3f, 0.4f, 0});
    // A negative limit counts as zero. Used as a plain scale it would flip the vector to (-0.6,
    // -0.8, 0).
    ExpectNear(Vector3::ClampMagnitude({3, 4, 0}, -1), Vector3::zero);
}

TEST(VectorTest, EqualityIsApproximateAndIndexingIsChecked) {
    // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_TRUE((Vector3{1, 2, 3} == Vector3{1, 2, 3.000001f}));
    EXPECT_FALSE((Vector3{1, 2, 3} == Vector3{1, 2, 3.001f}));
    EXPECT_TRUE((Vector3{1, 2, 3} != Vector3{1, 2, 3.001f}));
    EXPECT_FALSE(Vector3::ExactlyEqual({1, 2, 3}, {1, 2, 3.000001f}));
    Vector3 v{1, 2, 3};
    v[2] = 7;
    EXPECT_EQ(v.z, 7.0f);
    EXPECT_THROW(v[3], IndexError);
    EXPECT_THROW(Vector2{}[-1], IndexError);
}

TEST(VectorTest, Conversions) {
    // Conversions are implicit: a widened vector gets 0 in the added components, including w, and
    // a narrowed one drops the rest.
    Vector3 v3 = Vector2{1, 2};
    EXPECT_TRUE(Vector3::ExactlyEqual(v3, {1, 2, 0}));
    Vector2 v2 = Vector3{4, 5, 6};
    EXPECT_TRUE(Vector2::ExactlyEqual(v2, {4, 5}));
    Vector4 v4 = Vector3{1, 2, 3};
    EXPECT_TRUE(Vector4::ExactlyEqual(v4, {1, 2, 3, 0}));
    Vector2 fromInt = Vector2Int{3, -4};
    EXPECT_TRUE(Vector2::ExactlyEqual(fromInt, {3, -4}));
    EXPECT_EQ(Vector2Int::RoundToInt({2.5f, -1.6f}), (Vector2Int{2, -2}));
    EXPECT_EQ((Vector2Int{1, 2} + Vector2Int{3, 4}) * 2, (Vector2Int{8, 12}));
    EXPECT_FLOAT_EQ((Vector2Int{3, 4}).magnitude(), 5.0f);
}

// --- Mathf.

TEST(MathfTest, RoundToIntTiesToEven) {
    const std::pair<float, int> cases[] = {{0.5f, 0},   {1.5f, 2},   {2.5f, 2}, {-0.5f, 0},
                                           {-1.5f, -2}, {-2.5f, -2}, {2.4f, 2}, {2.6f, 3},
                                           {-2.6f, -3}, {3.0f, 3}};
    for (const auto& [f, expected] : cases)
        EXPECT_EQ(Mathf::RoundToInt(f), expected) << f;
    // Floor goes towards negative infinity; a plain cast of -1.5 to int would give -1.
    EXPECT_EQ(Mathf::FloorToInt(-1.5f), -2);
    EXPECT_EQ(Mathf::CeilToInt(-1.5f), -1);
    // Out of range and NaN do not invoke undefined conversions.
    EXPECT_EQ(Mathf::RoundToInt(1e20f), std::numeric_limits<int>::max());
    EXPECT_EQ(Mathf::FloorToInt(-1e20f), std::numeric_limits<int>::min());
    EXPECT_EQ(Mathf::CeilToInt(std::numeric_limits<float>::quiet_NaN()), 0);
}

TEST(MathfTest, RepeatAndPingPongHandleNegativeInputs) {
    struct Case {
        float t, length, repeat, pingPong;
    };
    // Repeat(-4, 3) is -4 + 2 * 3 = 2, where a plain remainder would be -1. PingPong has a period
    // of twice the length: 4 is one past the turning point at 3, so it comes back to 2.
    const Case cases[] = {{0, 3, 0, 0},           {1, 3, 1, 1},         {4, 3, 1, 2},
                          {-1, 3, 2, 1},          {-4, 3, 2, 2},        {6, 3, 0, 0},
                          {-0.5f, 2, 1.5f, 0.5f}, {7.5f, 2, 1.5f, 0.5f}};
    for (const auto& c : cases) {
        EXPECT_NEAR(Mathf::Repeat(c.t, c.length), c.repeat, 1e-5f) << c.t;
        EXPECT_NEAR(Mathf::PingPong(c.t, c.length), c.pingPong, 1e-5f) << c.t;
    }
    // A tiny negative value must not wrap to exactly `length`.
    EXPECT_LT(Mathf::Repeat(-1e-9f, 360.0f), 360.0f);
    // A zero length yields 0 instead of the NaN that a division by it would produce.
    EXPECT_EQ(Mathf::Repeat(5, 0), 0.0f);
}

TEST(MathfTest, ScalarHelpers) {
    EXPECT_EQ(Mathf::Sign(0.0f), 1.0f);
    EXPECT_EQ(Mathf::Sign(-0.1f), -1.0f);
    EXPECT_FLOAT_EQ(Mathf::InverseLerp(10, 20, 15), 0.5f);
    EXPECT_FLOAT_EQ(Mathf::InverseLerp(10, 20, 30), 1.0f);
    // An empty range would divide zero by zero; the result is fixed at 0.
    EXPECT_FLOAT_EQ(Mathf::InverseLerp(5, 5, 5), 0.0f);
    EXPECT_FLOAT_EQ(Mathf::DeltaAngle(350, 10), 20.0f);
    EXPECT_FLOAT_EQ(Mathf::DeltaAngle(10, 350), -20.0f);
    // 540 is half a turn away, where both signs would be correct; the positive one is chosen.
    EXPECT_FLOAT_EQ(Mathf::DeltaAngle(0, 540), 180.0f);
    EXPECT_FLOAT_EQ(Mathf::SmoothStep(0, 10, 0.5f), 5.0f);
    EXPECT_FLOAT_EQ(Mathf::SmoothStep(0, 10, 2.0f), 10.0f);
    // The eased fraction is 3 * 0.01 - 2 * 0.001 = 0.028, giving 0.28, well below the 1.0 of a
    // straight blend.
    EXPECT_LT(Mathf::SmoothStep(0, 10, 0.1f), 1.0f);
    EXPECT_TRUE(Mathf::Approximately(1.0f, 1.0f + 1e-7f));
    EXPECT_FALSE(Mathf::Approximately(1.0f, 1.001f));
    EXPECT_EQ(Mathf::Clamp(-3, 0, 5), 0);
    EXPECT_FLOAT_EQ(Mathf::Clamp01(1.5f), 1.0f);
}

// --- Color.

TEST(ColorTest, Color32RoundTripAndRounding) {
    // All 256 byte values must survive the trip through float, which needs rounding to nearest on
    // the way back, as truncation could lose one.
    for (int v = 0; v <= 255; ++v) {
        auto b = static_cast<std::uint8_t>(v);
        Color32 c{b, b, b, b};
        EXPECT_EQ(Color32(Color(c)), c) << v;
    }
    // Nearest, with out-of-range channels clamped.
    EXPECT_EQ(Color32(Color(0.5f, 1.2f, -0.3f, 0.002f)), (Color32{128, 255, 0, 1}));
    // NaN passes no ordinary range comparison, so it needs a defined result, here 0. The alpha
    // left out defaults to 1 and becomes 255.
    EXPECT_EQ(Color32(Color(std::numeric_limits<float>::quiet_NaN(), 0, 0)),
              (Color32{0, 0, 0, 255}));
}

TEST(ColorTest, ConstructionLerpAndOperators) {
    EXPECT_EQ(Color(0.1f, 0.2f, 0.3f).a, 1.0f);
    EXPECT_TRUE(Color::Lerp(Color::black, Color::white, 0.5f) == Color(0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(Color::Lerp(Color::black, Color::white, 4.0f) == Color::white);
    EXPECT_TRUE(Color::Lerp(Color::black, Color::white, -1.0f) == Color::black);
    EXPECT_TRUE(Color::red * Color(0.5f, 1, 1, 0.5f) == Color(0.5f, 0, 0, 0.5f));
    EXPECT_TRUE(Color::gray == Color::grey);
    EXPECT_EQ(Color::clear.a, 0.0f);
    EXPECT_EQ(Color32::Lerp({0, 0, 0, 0}, {200, 100, 50, 255}, 2.0f), (Color32{200, 100, 50, 255}));
}

}  // namespace
}  // namespace keel::engine
