// A sphere collider: a ball of `radius` around `center` in the object's own space. It stays a
// ball under non-uniform scale, with its radius scaled by the largest world scale factor.
#pragma once

#include "engine/physics/Collider.h"

namespace keel::engine {

class SphereCollider : public Collider {
public:
    const Vector3& center() const { return middle; }
    void SetCenter(const Vector3& value) { middle = value; }
    float radius() const { return ballRadius; }
    void SetRadius(float value) { ballRadius = value; }

    // The centre and radius in world space.
    Vector3 worldCenter() const;
    float worldRadius() const;

    bool Cast(const Ray& ray, float maxDistance, RaycastHit& hit) const override;

private:
    Vector3 middle = Vector3::zero;
    float ballRadius = 0.5f;
};

}  // namespace keel::engine
