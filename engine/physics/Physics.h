// Physics ray casts against the colliders of the loaded scenes: the nearest hit, or every hit,
// within a distance and among the layers of a mask.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Math.h"
#include "engine/physics/LayerMask.h"
#include "engine/physics/Ray.h"
#include "engine/physics/RaycastHit.h"

namespace keel::engine {

class Physics {
public:
    // The layers a cast looks at unless told otherwise: all of them.
    static constexpr uint32_t kDefaultRaycastLayers = LayerMask::kEverything;

    // The nearest collider the ray enters within `maxDistance` on a layer of `layerMask`; of two
    // at the same distance, the one created first. A negative distance or a zero direction finds
    // nothing.
    static bool Raycast(const Ray& ray, RaycastHit& hitInfo, float maxDistance = Mathf::Infinity,
                        uint32_t layerMask = kDefaultRaycastLayers);
    static bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hitInfo,
                        float maxDistance = Mathf::Infinity,
                        uint32_t layerMask = kDefaultRaycastLayers) {
        return Raycast(Ray(origin, direction), hitInfo, maxDistance, layerMask);
    }

    // Every collider the ray enters, nearest first.
    static std::vector<RaycastHit> RaycastAll(const Ray& ray, float maxDistance = Mathf::Infinity,
                                              uint32_t layerMask = kDefaultRaycastLayers);
    // The same into `hits` (cleared first, its storage reused, so a caller casting every frame
    // allocates nothing once it has grown); returns the number of hits.
    static int RaycastAll(const Ray& ray, std::vector<RaycastHit>& hits, float maxDistance,
                          uint32_t layerMask);
};

}  // namespace keel::engine
