/*
 * Tests a ray against the colliders in Collider::created() that are active, enabled and on a
 * masked layer, leaving the geometry to each collider's own Cast. Raycast keeps the nearest hit as
 * it goes, while RaycastAll collects the hits and then sorts them.
 */
#include "engine/physics/Physics.h"

#include <algorithm>

#include "engine/SceneObject.h"
#include "engine/physics/Collider.h"

namespace keel::engine {
namespace {

bool Counts(const Collider& collider, uint32_t layerMask) {
    return collider.isActiveAndEnabled() &&
           (LayerMask::Bit(collider.sceneObject()->layer()) & layerMask) != 0;
}

bool Usable(const Ray& ray, float maxDistance) {
    // Written so that a NaN fails the comparison and the cast finds nothing.
    return maxDistance >= 0 && ray.direction.sqrMagnitude() > 0;
}

}  // namespace

bool Physics::Raycast(const Ray& ray, RaycastHit& hitInfo, float maxDistance, uint32_t layerMask) {
    if (!Usable(ray, maxDistance)) return false;
    bool found = false;
    RaycastHit candidate;
    for (const Collider* collider : Collider::created()) {
        if (!Counts(*collider, layerMask)) continue;
        if (!collider->Cast(ray, maxDistance, candidate)) continue;
        // A tie keeps the earlier hit, which belongs to the collider created first. hitInfo is
        // written only on a hit, so a cast that finds nothing leaves it as it was.
        if (found && candidate.distance >= hitInfo.distance) continue;
        hitInfo = candidate;
        found = true;
    }
    return found;
}

std::vector<RaycastHit> Physics::RaycastAll(const Ray& ray, float maxDistance, uint32_t layerMask) {
    std::vector<RaycastHit> hits;
    RaycastAll(ray, hits, maxDistance, layerMask);
    return hits;
}

int Physics::RaycastAll(const Ray& ray, std::vector<RaycastHit>& hits, float maxDistance,
                        uint32_t layerMask) {
    hits.clear();
    if (!Usable(ray, maxDistance)) return 0;
    RaycastHit candidate;
    for (const Collider* collider : Collider::created()) {
        if (!Counts(*collider, layerMask)) continue;
        if (collider->Cast(ray, maxDistance, candidate)) hits.push_back(candidate);
    }
    // Stable, so hits at equal distances stay in creation order.
    std::stable_sort(hits.begin(), hits.end(), [](const RaycastHit& a, const RaycastHit& b) {
        return a.distance < b.distance;
    });
    return static_cast<int>(hits.size());
}

}  // namespace keel::engine
