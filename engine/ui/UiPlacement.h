// Where a UI element lies in the world, composed from its parents' on the way down a walk of the
// tree (asking each element for its world corners would walk up to the root for every corner).
#pragma once

#include "engine/Math.h"

namespace keel::engine {

struct UiPlacement {
    Vector3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1}, origin;

    Vector3 Apply(const Vector3& p) const { return x * p.x + y * p.y + z * p.z + origin; }

    // A child's placement from its local position, rotation and scale.
    UiPlacement Child(const Vector3& position, const Quaternion& rotation,
                      const Vector3& scale) const {
        // Most UI elements neither turn nor scale: their axes are their parent's.
        if (rotation.x == 0 && rotation.y == 0 && rotation.z == 0 && rotation.w == 1 &&
            scale.x == 1 && scale.y == 1 && scale.z == 1) {
            UiPlacement p = *this;
            p.origin = Apply(position);
            return p;
        }
        auto direction = [this](const Vector3& v) { return x * v.x + y * v.y + z * v.z; };
        UiPlacement p;
        p.x = direction(rotation * Vector3(scale.x, 0, 0));
        p.y = direction(rotation * Vector3(0, scale.y, 0));
        p.z = direction(rotation * Vector3(0, 0, scale.z));
        p.origin = Apply(position);
        return p;
    }
};

}  // namespace keel::engine
