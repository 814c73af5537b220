// What a physics ray cast found: where, the surface normal there, how far along the ray, and
// which collider.
#pragma once

#include "engine/Handle.h"
#include "engine/Math.h"

namespace keel::engine {

class Collider;
class Transform;

struct RaycastHit {
    Vector3 point;
    Vector3 normal;  // unit, facing back toward the ray
    float distance = 0;
    Handle<Collider> collider;

    // The hit collider's transform, or none once it is destroyed.
    Transform* transform() const;
};

}  // namespace keel::engine
