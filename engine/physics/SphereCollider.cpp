/*
 * Casts a ray against a ball in world space by solving the quadratic for where the ray meets its
 * surface, after carrying centre and radius through the object's transform.
 */
#include "engine/physics/SphereCollider.h"

#include <algorithm>
#include <cmath>

#include "engine/Transform.h"

namespace keel::engine {

Vector3 SphereCollider::worldCenter() const {
    const Transform* t = transform();
    return t ? t->TransformPoint(middle) : middle;
}

float SphereCollider::worldRadius() const {
    const Transform* t = transform();
    if (!t) return ballRadius;
    const Vector3 s = t->lossyScale();
    // With scale (2, -3, 1) a radius of 0.5 becomes 1.5; the absolute values let a mirrored axis
    // count by its length.
    return ballRadius * std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
}

bool SphereCollider::Cast(const Ray& ray, float maxDistance, RaycastHit& hit) const {
    const float r = worldRadius();
    if (!(r > 0) || ray.direction.sqrMagnitude() == 0) return false;
    const Vector3 c = worldCenter();
    const Vector3 oc = ray.origin - c;
    const float b = Vector3::Dot(oc, ray.direction);
    const float outside = oc.sqrMagnitude() - r * r;
    if (outside <= 0) return false;  // starts inside (or on the surface)
    if (b > 0) return false;         // outside and heading away
    // The direction is unit length, so the quadratic's leading factor is 1. From 5 away, straight
    // at a ball of radius 1: b = -5, outside = 24, disc = 1 and enter = 4.
    const float disc = b * b - outside;
    if (!(disc >= 0)) return false;  // a miss, or a ray with a NaN in it
    const float enter = -b - std::sqrt(disc);
    if (enter < 0 || enter > maxDistance) return false;
    hit.point = ray.GetPoint(enter);
    hit.normal = (hit.point - c).normalized();
    hit.distance = enter;
    hit.collider = Handle<Collider>(const_cast<SphereCollider*>(this));
    return true;
}

}  // namespace keel::engine
