// The base of the shapes physics ray casts hit. A collider takes its object's world transform
// (position, rotation and scale, through every parent) and its object's layer; it counts while it
// is enabled and its object active.
#pragma once

#include <vector>

#include "engine/Component.h"
#include "engine/physics/Ray.h"
#include "engine/physics/RaycastHit.h"

namespace keel::engine {

class Collider : public Component {
public:
    Collider();
    ~Collider() override;

    // Where `ray` first enters this shape within `maxDistance`; false when it misses, and when
    // the ray starts inside (a shape is hit from outside only).
    virtual bool Cast(const Ray& ray, float maxDistance, RaycastHit& hit) const = 0;

    // Every collider that exists, in creation order, whatever its state.
    static const std::vector<Collider*>& created();
};

}  // namespace keel::engine
