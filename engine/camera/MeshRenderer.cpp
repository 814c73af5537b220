/*
 * Computes the world box of a mesh by transforming the corners of its local box.
 */
#include "engine/camera/MeshRenderer.h"

#include "engine/Transform.h"

namespace keel::engine {

Bounds MeshRenderer::bounds() const {
    const Transform* t = transform();
    const Vector3 lo = box.min(), hi = box.max();
    // Starting inverted, at plus and minus infinity, lets the first corner set both ends. All
    // eight are needed because rotation can make any corner the extreme one.
    Vector3 mn{Mathf::Infinity, Mathf::Infinity, Mathf::Infinity};
    Vector3 mx = -mn;
    for (int i = 0; i < 8; ++i) {
        const Vector3 p = t->TransformPoint(
            {(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z});
        mn = Vector3::Min(mn, p);
        mx = Vector3::Max(mx, p);
    }
    return Bounds::FromMinMax(mn, mx);
}

}  // namespace keel::engine
