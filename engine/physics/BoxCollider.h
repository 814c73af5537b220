// A box collider: a box of `size` around `center`, both in the object's own space, so the box
// turns and stretches with the object's world rotation and scale.
#pragma once

#include "engine/physics/Collider.h"

namespace keel::engine {

class BoxCollider : public Collider {
public:
    const Vector3& center() const { return middle; }
    void SetCenter(const Vector3& value) { middle = value; }
    const Vector3& size() const { return extent; }
    // Negative sides count by their length.
    void SetSize(const Vector3& value) { extent = value; }

    bool Cast(const Ray& ray, float maxDistance, RaycastHit& hit) const override;

private:
    Vector3 middle = Vector3::zero;
    Vector3 extent = Vector3::one;
};

}  // namespace keel::engine
