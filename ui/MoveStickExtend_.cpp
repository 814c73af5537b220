/*
 * Tests rising upper bounds, so the order of the lines matters: 100 fails at 67.5 and gives {0,
 * 1}.
 */
#include "ui/MoveStickExtend_.h"

namespace keel {

engine::Vector2Int MoveStickExtend_::AngleSpliter(float angle) {
    // This sector wraps around 0 and needs both tests: 350 and 10 both land here.
    if (angle <= 22.5f || angle > 337.5f) return {1, 0};
    if (angle <= 67.5f) return rightUp;
    if (angle <= 112.5f) return {0, 1};
    if (angle <= 157.5f) return leftUp;
    if (angle <= 202.5f) return {-1, 0};
    if (angle <= 247.5f) return leftDown;
    if (angle <= 292.5f) return {0, -1};
    return rightDown;
}

}  // namespace keel
