// An axis-aligned rectangle: position of its minimum corner and its size.
#pragma once

#include "engine/Math.h"

namespace keel::engine {

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;

    constexpr Rect() = default;
    constexpr Rect(float x_, float y_, float w, float h) : x(x_), y(y_), width(w), height(h) {}
    Rect(const Vector2& position, const Vector2& size)
        : Rect(position.x, position.y, size.x, size.y) {}

    Vector2 min() const { return {x, y}; }
    Vector2 max() const { return {x + width, y + height}; }
    Vector2 size() const { return {width, height}; }
    Vector2 position() const { return {x, y}; }
    // With a negative x or y this is still the middle: Rect(-50, -50, 100, 100) gives (0, 0).
    Vector2 center() const { return {x + width / 2, y + height / 2}; }
    float xMin() const { return x; }
    float yMin() const { return y; }
    float xMax() const { return x + width; }
    float yMax() const { return y + height; }

    // The minimum edges belong to the rect and the maximum edges don't: Rect(0, 0, 10, 10)
    // contains (0, 0) but not (10, 5), so two rects side by side never both claim a point on their
    // shared edge.
    bool Contains(const Vector2& p) const {
        return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height;
    }
    // Touching edges don't count: Rect(0, 0, 10, 10) and Rect(10, 0, 5, 5) don't overlap.
    bool Overlaps(const Rect& o) const {
        return o.xMax() > xMin() && o.xMin() < xMax() && o.yMax() > yMin() && o.yMin() < yMax();
    }
    friend bool operator==(const Rect& a, const Rect& b) {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }
};

}  // namespace keel::engine
