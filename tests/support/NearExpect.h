// Component-wise closeness checks for the engine's vectors and rotations.
#pragma once

#include <gtest/gtest.h>

#include "engine/Math.h"

namespace keel::test {

// Checks each component on its own, so the tolerance bounds the error per axis and not the
// distance between the vectors. EXPECT_NEAR does not end the test, so one call can report several
// wrong components.
inline void ExpectNear(const engine::Vector3& actual, const engine::Vector3& expected,
                       float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

inline void ExpectNear(const engine::Vector2& actual, const engine::Vector2& expected,
                       float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
}

// The same rotation (q and -q are one rotation).
inline void ExpectSameRotation(const engine::Quaternion& actual, const engine::Quaternion& expected,
                               float toleranceDegrees = 0.01f) {
    // The bound is inclusive, and a NaN angle fails it because no comparison with NaN holds. The
    // components are printed because the angle alone would not show which rotation came out.
    EXPECT_LE(engine::Quaternion::Angle(actual, expected), toleranceDegrees)
        << "actual (" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w
        << ") expected (" << expected.x << ", " << expected.y << ", " << expected.z << ", "
        << expected.w << ")";
}

}  // namespace keel::test
