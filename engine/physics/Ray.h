// A ray: an origin and a unit direction. Physics casts and camera picking use it.
#pragma once

#include "engine/Math.h"

namespace keel::engine {

struct Ray {
    Vector3 origin;
    Vector3 direction{0, 0, 1};

    Ray() = default;
    // The direction is normalized; a zero direction stays zero (such a ray hits nothing).
    Ray(const Vector3& from, const Vector3& towards)
        : origin(from), direction(towards.normalized()) {}

    Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

}  // namespace keel::engine
