// A 2D vector of ints: grid cells, pixel sizes.
#pragma once

#include <cmath>

#include "engine/math/Vector2.h"

namespace keel::engine {

// Holds a pair of ints and keeps its arithmetic in int, turning to floating point only for lengths
// and for the implicit conversion to Vector2. The compound operators change the vector in place,
// and sum, difference and scaling by an int are built on them by taking the left operand as a
// copy. Distance runs through subtraction and then magnitude. Going back from a Vector2 has no
// implicit path: the caller picks RoundToInt, FloorToInt or CeilToInt.
struct Vector2Int {
    int x = 0;
    int y = 0;

    constexpr Vector2Int() = default;
    constexpr Vector2Int(int xValue, int yValue) : x(xValue), y(yValue) {}
    constexpr operator Vector2() const { return {static_cast<float>(x), static_cast<float>(y)}; }

    static const Vector2Int zero;
    static const Vector2Int one;
    static const Vector2Int up;
    static const Vector2Int down;
    static const Vector2Int left;
    static const Vector2Int right;

    // Returns a reference, so v[1] = 4 writes y; an index other than 0 or 1 throws IndexError.
    int& operator[](int i) {
        if (i == 0) return x;
        if (i == 1) return y;
        throw IndexError("Vector2Int index out of range: " + std::to_string(i));
    }
    // Casting away const lets both versions share one range check; the component is only read and
    // returned as a copy.
    int operator[](int i) const { return const_cast<Vector2Int&>(*this)[i]; }

    // The sum is formed in int and must fit there: (30000, 30000) gives 1800000000, while (40000,
    // 40000) would need 3200000000, beyond a 32-bit int. magnitude() widens to double before
    // multiplying, so it handles both.
    constexpr int sqrMagnitude() const { return x * x + y * y; }
    float magnitude() const {
        return static_cast<float>(
            std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y));
    }

    constexpr Vector2Int operator-() const { return {-x, -y}; }
    constexpr Vector2Int& operator+=(const Vector2Int& o) { return x += o.x, y += o.y, *this; }
    constexpr Vector2Int& operator-=(const Vector2Int& o) { return x -= o.x, y -= o.y, *this; }
    constexpr Vector2Int& operator*=(int s) { return x *= s, y *= s, *this; }
    friend constexpr Vector2Int operator+(Vector2Int a, const Vector2Int& b) { return a += b; }
    friend constexpr Vector2Int operator-(Vector2Int a, const Vector2Int& b) { return a -= b; }
    friend constexpr Vector2Int operator*(Vector2Int a, int s) { return a *= s; }
    friend constexpr Vector2Int operator*(int s, Vector2Int a) { return a *= s; }
    friend constexpr Vector2Int operator*(const Vector2Int& a, const Vector2Int& b) {
        return {a.x * b.x, a.y * b.y};
    }
    friend constexpr bool operator==(const Vector2Int&, const Vector2Int&) = default;

    static float Distance(const Vector2Int& a, const Vector2Int& b) { return (a - b).magnitude(); }
    static constexpr Vector2Int Scale(const Vector2Int& a, const Vector2Int& b) { return a * b; }
    // Chooses per axis, so the result can differ from both inputs: (1, 5) and (3, 2) give (1, 2).
    static constexpr Vector2Int Min(const Vector2Int& a, const Vector2Int& b) {
        return {Mathf::Min(a.x, b.x), Mathf::Min(a.y, b.y)};
    }
    static constexpr Vector2Int Max(const Vector2Int& a, const Vector2Int& b) {
        return {Mathf::Max(a.x, b.x), Mathf::Max(a.y, b.y)};
    }
    // Changes this vector in place, unlike Min and Max, which return a new one.
    void Clamp(const Vector2Int& min, const Vector2Int& max) {
        x = Mathf::Clamp(x, min.x, max.x);
        y = Mathf::Clamp(y, min.y, max.y);
    }

    static Vector2Int RoundToInt(const Vector2& v) {
        return {Mathf::RoundToInt(v.x), Mathf::RoundToInt(v.y)};
    }
    static Vector2Int FloorToInt(const Vector2& v) {
        return {Mathf::FloorToInt(v.x), Mathf::FloorToInt(v.y)};
    }
    static Vector2Int CeilToInt(const Vector2& v) {
        return {Mathf::CeilToInt(v.x), Mathf::CeilToInt(v.y)};
    }
};

// Defined here because the type is complete only after its closing brace.
inline constexpr Vector2Int Vector2Int::zero{0, 0};
inline constexpr Vector2Int Vector2Int::one{1, 1};
inline constexpr Vector2Int Vector2Int::up{0, 1};
inline constexpr Vector2Int Vector2Int::down{0, -1};
inline constexpr Vector2Int Vector2Int::left{-1, 0};
inline constexpr Vector2Int Vector2Int::right{1, 0};

}  // namespace keel::engine
