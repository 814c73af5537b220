// Geometry of the utility class: angles and directions, look rotations, the eight neighbours of a
// cell, squared distances, packed cell coordinates, tolerant equality, the on-screen nearness of
// two UI rects, parabolic arcs (and a tween flying along one), quadratic Bezier points and random
// arcs, and the centre of a tile-map cell.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/Math.h"

namespace keel::engine {
class RectTransform;
class Tilemap;
class Transform;
class Tweener;
}  // namespace keel::engine

namespace keel::extend {

struct Geometry {
    // The tolerance of RoundEqual.
    static constexpr float EPSINON = 1e-6f;

    // A rotation about z by the angle of endPoint - startPoint, in degrees.
    static engine::Quaternion AngleByVector(const engine::Vector2& startPoint,
                                            const engine::Vector2& endPoint);
    // The unit vector at an angle given in degrees (whatever the parameter's name says).
    static engine::Vector2 DirectionToDegrees(float radians);
    // The rotation looking from `self`'s world position toward `position`, world up kept up.
    // Throws engine::NullReferenceError for a none transform.
    static engine::Quaternion LookAtRotation(const engine::Transform* self,
                                             const engine::Vector3& position);

    // The 8 points around `p` at `gap` on each axis: below, above, lower right, right, upper
    // right, upper left, lower left, left.
    static std::vector<engine::Vector2Int> EightRound(const engine::Vector2Int& p, int gap);
    static std::vector<engine::Vector2> EightRound(const engine::Vector2& p, int gap);

    static float DistanceNoSqrt(const engine::Vector3& a, const engine::Vector3& b);
    static float DistanceNoSqrt(const engine::Vector2& a, const engine::Vector2& b);

    // Packed cells: x in the upper 16 bits, y in the lower 16, both signed.
    static int X(int val) { return val >> 16; }
    static int Y(int val) { return static_cast<int16_t>(static_cast<uint16_t>(val & 0xFFFF)); }
    static std::pair<int, int> XY(int val) { return {X(val), Y(val)}; }
    // The squared distance of two packed cells, in 32-bit integer arithmetic (wrapping past it).
    static float DistanceRound(int a, int b);

    // Every component within EPSINON, both bounds included.
    static bool RoundEqual(float a, float b);
    static bool RoundEqual(const engine::Vector2& a, const engine::Vector2& b);
    static bool RoundEqual(const engine::Vector3& a, const engine::Vector3& b);
    static bool RoundEqual(const engine::Quaternion& a, const engine::Quaternion& b);

    // Whether two UI rects are close on screen: the distance of their screen points (depth
    // included, through the main camera) is at most the diagonal of their mean size. Throws
    // engine::NullReferenceError for a none rect and without a main camera.
    static bool CheckInRange(const engine::RectTransform* self, const engine::RectTransform* other);

    // The point at `t` of an arc from start to end rising `height` above the straight line at
    // t 0.5; x (and z) stop at the ends, the arc term does not.
    static engine::Vector3 Parabola(const engine::Vector3& start, const engine::Vector3& end,
                                    float height, float t);
    static engine::Vector2 Parabola(const engine::Vector2& start, const engine::Vector2& end,
                                    float height, float t);
    // Flies `self` from where it is to `endPosition` along an arc 100 units high over `duration`
    // seconds (linear), ending exactly there. The tween dies with `self`. Throws
    // engine::NullReferenceError for a none transform.
    static std::shared_ptr<engine::Tweener> DoParabola(engine::Transform* self,
                                                       const engine::Vector3& endPosition,
                                                       float duration);

    // The quadratic Bezier point of p0, p1, p2 at t.
    static engine::Vector3 CalculateCubicBezierPoint(float t, const engine::Vector3& p0,
                                                     const engine::Vector3& p1,
                                                     const engine::Vector3& p2);
    // `count` points of a random arc from start to end (start left out, the last exactly end);
    // empty for a count below 1.
    static std::vector<engine::Vector3> DrawCurve(const engine::Vector3& start,
                                                  const engine::Vector3& end, int count);

    // The world position of the centre of cell (x, y, z). Throws engine::NullReferenceError for a
    // none map.
    static engine::Vector3 GetCellCenterWorld(const engine::Tilemap* map, int x, int y, int z);
};

}  // namespace keel::extend
