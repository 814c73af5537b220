/*
 * Keeps the process-wide list of live colliders: each adds itself when constructed and leaves when
 * destroyed, and the list owns none of them.
 */
#include "engine/physics/Collider.h"

#include <algorithm>

#include "engine/Transform.h"
#include "engine/physics/RaycastHit.h"

namespace keel::engine {
namespace {

std::vector<Collider*>& Registry() {
    static std::vector<Collider*> colliders;
    return colliders;
}

}  // namespace

Collider::Collider() {
    Registry().push_back(this);
}

Collider::~Collider() {
    // Erasing this way leaves the others in creation order.
    std::erase(Registry(), this);
}

const std::vector<Collider*>& Collider::created() {
    return Registry();
}

Transform* RaycastHit::transform() const {
    Collider* c = collider.get();
    return c ? c->transform() : nullptr;
}

}  // namespace keel::engine
