/*
 * Works out the shapes for partly filled and sliced images as plain geometry, without drawing.
 * Linear and radial fills are given in a unit square with y pointing up, so the caller scales them
 * to the image. A radial fill is a triangle fan: its centre, the point where the sweep starts, the
 * corners it passes and the point where it ends. Slice returns matching stops along one axis for
 * the drawn image and its sprite.
 */
#include "display/FillGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace keel::display {
namespace {

using engine::Image;
using engine::Vector2;

constexpr float kDegrees = std::numbers::pi_v<float> / 180;

// Where the ray from `c` at `angle` (degrees) leaves the unit square.
Vector2 Boundary(const Vector2& c, float angle) {
    const float dx = std::cos(angle * kDegrees), dy = std::sin(angle * kDegrees);
    float t = INFINITY;
    // The nearest side hit wins: from (0.5, 0.5) at 45 degrees both sides give t = 0.707, hence
    // (1, 1). The thresholds skip a direction that is zero but for rounding; from (0, 0) at 90
    // degrees a tiny negative dx would otherwise give t = 0 and leave the point at the centre.
    if (dx > 1e-6f) t = std::min(t, (1 - c.x) / dx);
    if (dx < -1e-6f) t = std::min(t, -c.x / dx);
    if (dy > 1e-6f) t = std::min(t, (1 - c.y) / dy);
    if (dy < -1e-6f) t = std::min(t, -c.y / dy);
    return {std::clamp(c.x + dx * t, 0.0f, 1.0f), std::clamp(c.y + dy * t, 0.0f, 1.0f)};
}

float Wrap360(float a) {
    // fmod keeps the sign, so -90 stays -90 here and becomes 270 below.
    a = std::fmod(a, 360.0f);
    return a < 0 ? a + 360 : a;
}

}  // namespace

engine::Rect LinearFill(Image::FillMethod method, float amount, int origin) {
    // Not a number shows nothing.
    const float f = amount > 0 ? std::min(amount, 1.0f) : 0.0f;
    const bool fromFar = origin == 1;
    if (method == Image::FillMethod::Vertical) return {0, fromFar ? 1 - f : 0, 1, f};
    return {fromFar ? 1 - f : 0, 0, f, 1};
}

std::vector<Vector2> RadialFill(Image::FillMethod method, float amount, int origin,
                                bool clockwise) {
    if (!(amount > 0)) return {};  // nothing, or not a number
    const float f = std::min(amount, 1.0f);
    // Brings an origin outside 0 to 3 into the tables' range, negative ones too: -1 becomes 3.
    const int o = ((origin % 4) + 4) % 4;
    Vector2 centre;
    float total = 360, start = 0;
    const float turn = clockwise ? -1.0f : 1.0f;  // y up: counter-clockwise is a positive angle
    if (method == Image::FillMethod::Radial90) {
        static constexpr Vector2 kCorners[] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        static constexpr float kInward[] = {45, -45, -135, 135};
        centre = kCorners[o];
        total = 90;
        // kInward points along the middle of the quarter, so the sweep starts half of it to one
        // side. For origin 0 clockwise that is 45 + 45 = 90 degrees, turning down to 0.
        start = kInward[o] - turn * 45;
    } else if (method == Image::FillMethod::Radial180) {
        static constexpr Vector2 kEdges[] = {{0.5f, 0}, {0, 0.5f}, {0.5f, 1}, {1, 0.5f}};
        static constexpr float kInward[] = {90, 0, -90, 180};
        centre = kEdges[o];
        total = 180;
        start = kInward[o] - turn * 90;
    } else {
        static constexpr float kToward[] = {-90, 0, 90, 180};
        centre = {0.5f, 0.5f};
        start = kToward[o];
    }
    const float sweep = total * f;
    std::vector<Vector2> fan{centre, Boundary(centre, start)};
    // The square's corners passed on the way, in order.
    struct Passed {
        float progress;
        Vector2 corner;
    };
    std::vector<Passed> passed;
    // For a full-circle method with origin 0, clockwise and half filled, the start is -90 and the
    // sweep 180. Corners (0, 0) and (0, 1) lie at progress 45 and 135 and are kept; (1, 1) at 225
    // and (1, 0) at 315 are not.
    for (const Vector2 corner : {Vector2(0, 0), Vector2(0, 1), Vector2(1, 1), Vector2(1, 0)}) {
        const Vector2 d = corner - centre;
        if (std::fabs(d.x) < 1e-6f && std::fabs(d.y) < 1e-6f) continue;
        const float angle = std::atan2(d.y, d.x) / kDegrees;
        const float progress = Wrap360(turn * (angle - start));
        // Corners at either end are left out, as Boundary already supplies those points.
        if (progress > 1e-4f && progress < sweep - 1e-4f) passed.push_back({progress, corner});
    }
    std::sort(passed.begin(), passed.end(),
              [](const Passed& a, const Passed& b) { return a.progress < b.progress; });
    for (const Passed& p : passed)
        fan.push_back(p.corner);
    fan.push_back(Boundary(centre, start + turn * sweep));
    return fan;
}

SliceStops Slice(float drawnSize, float spriteSize, float low, float high) {
    low = std::max(0.0f, low);
    high = std::max(0.0f, high);
    float dLow = low, dHigh = high;
    // Borders too large for the drawn size shrink in proportion, while the sprite's stops stay
    // unscaled. Drawn at 30 with borders 20 and 40, k is 0.5 and the drawn stops are 0, 10, 10,
    // 30, which leaves no middle.
    if (low + high > std::fabs(drawnSize) && low + high > 0) {
        const float k = std::fabs(drawnSize) / (low + high);
        dLow *= k;
        dHigh *= k;
    }
    return {{0, dLow, drawnSize - dHigh, drawnSize}, {0, low, spriteSize - high, spriteSize}};
}

}  // namespace keel::display
