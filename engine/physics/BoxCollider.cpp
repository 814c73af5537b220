#include "engine/physics/BoxCollider.h"

#include <cmath>
#include <limits>

#include "engine/Transform.h"

namespace keel::engine {
namespace {

bool Flat(const Vector3& scale) {
    return scale.x == 0 || scale.y == 0 || scale.z == 0;
}

}  // namespace

bool BoxCollider::Cast(const Ray& ray, float maxDistance, RaycastHit& hit) const {
    const Transform* t = transform();
    if (!t || Flat(t->lossyScale()) || ray.direction.sqrMagnitude() == 0) return false;
    // In the box's own space the ray keeps its parameter: a point at distance s along the world
    // ray maps to o + d * s, because the object's transform is affine.
    const Vector3 o = t->InverseTransformPoint(ray.origin);
    const Vector3 d = t->InverseTransformPoint(ray.origin + ray.direction) - o;
    const Vector3 half{std::fabs(extent.x) * 0.5f, std::fabs(extent.y) * 0.5f,
                       std::fabs(extent.z) * 0.5f};
    float enter = -std::numeric_limits<float>::infinity();
    float leave = std::numeric_limits<float>::infinity();
    int enterAxis = -1;
    for (int axis = 0; axis < 3; ++axis) {
        const float lo = middle[axis] - half[axis];
        const float hi = middle[axis] + half[axis];
        if (d[axis] == 0) {
            if (o[axis] < lo || o[axis] > hi) return false;
            continue;
        }
        float near = (lo - o[axis]) / d[axis];
        float far = (hi - o[axis]) / d[axis];
        if (near > far) std::swap(near, far);
        if (near > enter) {
            enter = near;
            enterAxis = axis;
        }
        leave = std::min(leave, far);
        if (enter > leave) return false;
    }
    if (enterAxis < 0 || enter < 0 || enter > maxDistance) return false;

    // The face's normal in world space: the cross product of two of its edges carried into the
    // world, turned to face the ray (right under any rotation and non-uniform scale).
    const Vector3 local = o + d * enter;
    Vector3 edgeA, edgeB;
    edgeA[(enterAxis + 1) % 3] = 1;
    edgeB[(enterAxis + 2) % 3] = 1;
    const Vector3 origin = t->TransformPoint(local);
    Vector3 normal = Vector3::Cross(t->TransformPoint(local + edgeA) - origin,
                                    t->TransformPoint(local + edgeB) - origin)
                         .normalized();
    if (Vector3::Dot(normal, ray.direction) > 0) normal = -normal;

    hit.point = ray.GetPoint(enter);
    hit.normal = normal;
    hit.distance = enter;
    hit.collider = Handle<Collider>(const_cast<BoxCollider*>(this));
    return true;
}

}  // namespace keel::engine
