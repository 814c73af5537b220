/*
 * Works out angles, neighbours, distances, tolerant comparisons and curves, mostly as plain
 * functions of their arguments. The exceptions are CheckInRange, which depends on the current main
 * camera, DrawCurve, which draws a random number, and DoParabola, whose tween goes on moving the
 * transform after the call returns. Engine objects passed as pointers go through Required before
 * use, so a null or destroyed one ends in an exception before any work is done.
 */
#include "util/extend/Geometry.h"

#include <cmath>

#include "engine/Errors.h"
#include "engine/Handle.h"
#include "engine/Random.h"
#include "engine/RectTransform.h"
#include "engine/Transform.h"
#include "engine/camera/Camera.h"
#include "engine/tilemap/Tilemap.h"
#include "engine/tween/Tweener.h"

namespace keel::extend {

using engine::Quaternion;
using engine::Vector2;
using engine::Vector2Int;
using engine::Vector3;

namespace {

// 32-bit arithmetic that wraps as the platform's unchecked integers do.
int Wrap(int64_t v) {
    // Keeps the low 32 bits, so 2147483648 becomes -2147483648. Callers do their sums in 64 bits
    // first, because overflow in a signed int is undefined.
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// Both EightRound forms share this step table, so a given index means the same direction in each;
// reordering the table changes the results of both.
template <class P, class Make>
std::vector<P> Around(Make make) {
    // below, above, lower right, right, upper right, upper left, lower left, left
    static constexpr int kSteps[8][2] = {{0, -1}, {0, 1},  {1, -1},  {1, 0},
                                         {1, 1},  {-1, 1}, {-1, -1}, {-1, 0}};
    std::vector<P> points;
    points.reserve(8);
    for (const auto& step : kSteps)
        points.push_back(make(step[0], step[1]));
    return points;
}

engine::Camera& MainCamera(const char* what) {
    engine::Camera* camera = engine::Camera::main();
    if (!camera) throw engine::NullReferenceError(std::string(what) + ": there is no main camera");
    return *camera;
}

// A none or destroyed object argument is the engine's null error.
template <class T>
T* Required(T* value, const char* param) {
    // The null test has to come first, since alive() is called through the pointer.
    if (!value) throw engine::NullReferenceError(std::string(param) + " is none");
    if (!value->alive()) throw engine::NullReferenceError(std::string(param) + " is destroyed");
    return value;
}

}  // namespace

Quaternion Geometry::AngleByVector(const Vector2& startPoint, const Vector2& endPoint) {
    // atan2 takes the two differences separately, so a vertical line needs no division by zero and
    // all four quadrants come out right. From (0,0) to (0,2) it gives about 1.5708, times
    // 57.295776 is 90 degrees.
    const float angle =
        std::atan2(endPoint.y - startPoint.y, endPoint.x - startPoint.x) * 57.295776f;
    return Quaternion::Euler(0, 0, angle);
}

Vector2 Geometry::DirectionToDegrees(float radians) {
    const float a = radians * engine::Mathf::PI / 180.0f;
    return {std::cos(a), std::sin(a)};
}

Quaternion Geometry::LookAtRotation(const engine::Transform* self, const Vector3& position) {
    Required(self, "self");
    return Quaternion::LookRotation(position - self->position(), Vector3::up);
}

std::vector<Vector2Int> Geometry::EightRound(const Vector2Int& p, int gap) {
    // gap is multiplied in 64 bits, so even negating the smallest int cannot overflow before Wrap
    // folds the sum. At x 2147483647 with gap 1, the right neighbour has x -2147483648.
    return Around<Vector2Int>([&](int sx, int sy) {
        return Vector2Int(Wrap(int64_t{p.x} + int64_t{sx} * gap),
                          Wrap(int64_t{p.y} + int64_t{sy} * gap));
    });
}

std::vector<Vector2> Geometry::EightRound(const Vector2& p, int gap) {
    const float g = static_cast<float>(gap);
    return Around<Vector2>([&](int sx, int sy) {
        return Vector2(p.x + static_cast<float>(sx) * g, p.y + static_cast<float>(sy) * g);
    });
}

float Geometry::DistanceNoSqrt(const Vector3& a, const Vector3& b) {
    return (a - b).sqrMagnitude();
}

float Geometry::DistanceNoSqrt(const Vector2& a, const Vector2& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

float Geometry::DistanceRound(int a, int b) {
    // The value 262142 unpacks to x 3 and y -2, so against cell 0 the result is 9 + 4 = 13.
    // Differences reach 65535, whose square exceeds an int; with dy 0 that wraps to -131071, so
    // very distant cells can give a negative result.
    const int dx = Wrap(int64_t{X(a)} - X(b));
    const int dy = Wrap(int64_t{Y(a)} - Y(b));
    return static_cast<float>(Wrap(int64_t{dx} * dx + int64_t{dy} * dy));
}

bool Geometry::RoundEqual(float a, float b) {
    // The tolerance is absolute. From 16 upwards neighbouring floats lie further apart than
    // EPSINON, so only identical values pass there; NaN equals nothing, itself included.
    return std::fabs(a - b) <= EPSINON;
}

bool Geometry::RoundEqual(const Vector2& a, const Vector2& b) {
    return RoundEqual(a.x, b.x) && RoundEqual(a.y, b.y);
}

bool Geometry::RoundEqual(const Vector3& a, const Vector3& b) {
    return RoundEqual(a.x, b.x) && RoundEqual(a.y, b.y) && RoundEqual(a.z, b.z);
}

bool Geometry::RoundEqual(const Quaternion& a, const Quaternion& b) {
    // Compares components, not rotations: q and -q turn an object the same way but are unequal
    // here.
    return RoundEqual(a.x, b.x) && RoundEqual(a.y, b.y) && RoundEqual(a.z, b.z) &&
           RoundEqual(a.w, b.w);
}

bool Geometry::CheckInRange(const engine::RectTransform* self, const engine::RectTransform* other) {
    Required(self, "self");
    Required(other, "other");
    const engine::Camera& camera = MainCamera("CheckInRange");
    const float d = Vector3::Distance(camera.WorldToScreenPoint(self->position()),
                                      camera.WorldToScreenPoint(other->position()));
    // Sizes 100 x 50 and 60 x 30 give 80 and 40, so the points may be up to about 89.4 apart.
    const float hw = (other->sizeDelta().x + self->sizeDelta().x) / 2;
    const float hh = (other->sizeDelta().y + self->sizeDelta().y) / 2;
    return d <= std::sqrt(hw * hw + hh * hh);
}

Vector3 Geometry::Parabola(const Vector3& start, const Vector3& end, float height, float t) {
    const float c = engine::Mathf::Clamp01(t);
    // Uses the raw t, while the straight line uses the clamped c. With height 4 and y going from 0
    // to 10, t 0.5 gives 5 + 4 = 9, but t 1.5 gives 10 - 12 = -2.
    const float arc = 4 * (height * t - height * t * t);
    return {start.x + (end.x - start.x) * c, arc + engine::Mathf::Lerp(start.y, end.y, c),
            start.z + (end.z - start.z) * c};
}

Vector2 Geometry::Parabola(const Vector2& start, const Vector2& end, float height, float t) {
    const Vector3 p = Parabola(Vector3(start), Vector3(end), height, t);
    return {p.x, p.y};
}

std::shared_ptr<engine::Tweener> Geometry::DoParabola(engine::Transform* self,
                                                      const Vector3& endPosition, float duration) {
    Required(self, "self");
    const Vector3 start = self->position();
    // The callbacks run after this function has returned, so they hold a handle they can test
    // instead of the raw pointer. progress is shared for the same reason: getter and setter need
    // one value that outlives the call.
    const engine::Handle<engine::Transform> target(self);
    auto progress = std::make_shared<float>(0.0f);
    auto tween =
        engine::Tweens::To<float>([progress] { return *progress; },
                                  [progress, target, start, endPosition](float t) {
                                      *progress = t;
                                      if (target)
                                          target->SetPosition(Parabola(start, endPosition, 100, t));
                                  },
                                  1.0f, duration);
    // The arc term is zero at t 1, but interpolation may round, so completion sets the exact end
    // position.
    tween->SetEase(engine::TweenEase::Linear).SetTarget(self).OnComplete([target, endPosition] {
        if (target) target->SetPosition(endPosition);
    });
    return tween;
}

Vector3 Geometry::CalculateCubicBezierPoint(float t, const Vector3& p0, const Vector3& p1,
                                            const Vector3& p2) {
    // The weights u*u, 2*u*t and t*t add up to 1; at t 0.5 they are 0.25, 0.5 and 0.25. The curve
    // bends toward p1 without generally touching it, and t is not clamped.
    const float u = 1 - t;
    return u * u * p0 + 2 * u * t * p1 + t * t * p2;
}

std::vector<Vector3> Geometry::DrawCurve(const Vector3& start, const Vector3& end, int count) {
    std::vector<Vector3> points;
    if (count < 1) return points;
    // Drawn once per call, so all points lie on one arc, while a second call with the same ends
    // usually gives another. A count below 1 has already returned and uses up no random number.
    const float r = engine::Random::Range(0.1f, 0.5f);
    const Vector3 q{start.x + end.x, (start.y + end.y) * r, start.z + end.z};
    points.reserve(static_cast<size_t>(count));
    for (int i = 1; i <= count; ++i) {
        // Dividing i by count, instead of adding up a step, makes the last t exactly 1; a count of
        // 4 gives 0.25, 0.5, 0.75 and 1.
        const float t = static_cast<float>(i) / static_cast<float>(count);
        points.push_back(CalculateCubicBezierPoint(t, start, q, end));
    }
    return points;
}

Vector3 Geometry::GetCellCenterWorld(const engine::Tilemap* map, int x, int y, int z) {
    Required(map, "map");
    return map->GetCellCenterWorld({x, y, z});
}

}  // namespace keel::extend
