// A 2D vector of floats: screen and UI positions, sizes, directions.
#pragma once

#include <cmath>

#include "engine/Errors.h"
#include "engine/math/Mathf.h"

namespace keel::engine {

struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float xValue, float yValue) : x(xValue), y(yValue) {}

    static const Vector2 zero;
    static const Vector2 one;
    static const Vector2 up;
    static const Vector2 down;
    static const Vector2 left;
    static const Vector2 right;

    float& operator[](int i) {
        if (i == 0) return x;
        if (i == 1) return y;
        throw IndexError("Vector2 index out of range: " + std::to_string(i));
    }
    float operator[](int i) const { return const_cast<Vector2&>(*this)[i]; }

    constexpr float sqrMagnitude() const { return x * x + y * y; }
    float magnitude() const { return std::sqrt(sqrMagnitude()); }
    // This vector scaled to length 1, or zero when it is too short to have a direction.
    Vector2 normalized() const {
        float m = magnitude();
        return m > 1e-5f ? Vector2(x / m, y / m) : zero;
    }
    void Normalize() { *this = normalized(); }
    void Set(float newX, float newY) {
        x = newX;
        y = newY;
    }

    constexpr Vector2 operator-() const { return {-x, -y}; }
    constexpr Vector2& operator+=(const Vector2& o) { return x += o.x, y += o.y, *this; }
    constexpr Vector2& operator-=(const Vector2& o) { return x -= o.x, y -= o.y, *this; }
    constexpr Vector2& operator*=(float s) { return x *= s, y *= s, *this; }
    constexpr Vector2& operator/=(float s) { return x /= s, y /= s, *this; }

    friend constexpr Vector2 operator+(Vector2 a, const Vector2& b) { return a += b; }
    friend constexpr Vector2 operator-(Vector2 a, const Vector2& b) { return a -= b; }
    friend constexpr Vector2 operator*(Vector2 a, float s) { return a *= s; }
    friend constexpr Vector2 operator*(float s, Vector2 a) { return a *= s; }
    friend constexpr Vector2 operator/(Vector2 a, float s) { return a /= s; }
    // Component-wise product and quotient.
    friend constexpr Vector2 operator*(const Vector2& a, const Vector2& b) {
        return {a.x * b.x, a.y * b.y};
    }
    friend constexpr Vector2 operator/(const Vector2& a, const Vector2& b) {
        return {a.x / b.x, a.y / b.y};
    }
    // Approximate equality: the squared distance is below 1e-10 (each component within ~1e-5).
    friend constexpr bool operator==(const Vector2& a, const Vector2& b) {
        return (a - b).sqrMagnitude() < 1e-10f;
    }
    static constexpr bool ExactlyEqual(const Vector2& a, const Vector2& b) {
        return a.x == b.x && a.y == b.y;
    }

    static constexpr float Dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
    static float Distance(const Vector2& a, const Vector2& b) { return (a - b).magnitude(); }
    static constexpr Vector2 Scale(const Vector2& a, const Vector2& b) { return a * b; }
    void Scale(const Vector2& by) { *this = *this * by; }
    static constexpr Vector2 Min(const Vector2& a, const Vector2& b) {
        return {Mathf::Min(a.x, b.x), Mathf::Min(a.y, b.y)};
    }
    static constexpr Vector2 Max(const Vector2& a, const Vector2& b) {
        return {Mathf::Max(a.x, b.x), Mathf::Max(a.y, b.y)};
    }
    static constexpr Vector2 LerpUnclamped(const Vector2& a, const Vector2& b, float t) {
        return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    }
    static constexpr Vector2 Lerp(const Vector2& a, const Vector2& b, float t) {
        return LerpUnclamped(a, b, Mathf::Clamp01(t));
    }
    // Moves at most `maxDistanceDelta` toward the target, never past it.
    static Vector2 MoveTowards(const Vector2& current, const Vector2& target,
                               float maxDistanceDelta) {
        Vector2 d = target - current;
        float dist = d.magnitude();
        if (dist <= maxDistanceDelta || dist == 0.0f) return target;
        return current + d / dist * maxDistanceDelta;
    }
    // The unsigned angle between two directions in degrees, 0..180 (0 if either is zero).
    static float Angle(const Vector2& from, const Vector2& to) {
        if (from.sqrMagnitude() < 1e-15f || to.sqrMagnitude() < 1e-15f) return 0.0f;
        float cross = from.x * to.y - from.y * to.x;
        return std::atan2(std::fabs(cross), Dot(from, to)) * Mathf::Rad2Deg;
    }
    // The angle from `from` to `to` in degrees, positive when `to` is counter-clockwise of `from`.
    static float SignedAngle(const Vector2& from, const Vector2& to) {
        return Angle(from, to) * Mathf::Sign(from.x * to.y - from.y * to.x);
    }
    // The vector shortened to `maxLength` if it is longer (a negative limit counts as 0).
    static Vector2 ClampMagnitude(const Vector2& v, float maxLength) {
        maxLength = Mathf::Max(maxLength, 0.0f);
        if (v.sqrMagnitude() <= maxLength * maxLength) return v;
        return v.normalized() * maxLength;
    }
    // Reflects a direction off the line with the given (unit) normal.
    static constexpr Vector2 Reflect(const Vector2& direction, const Vector2& normal) {
        return direction - 2.0f * Dot(normal, direction) * normal;
    }
    static constexpr Vector2 Perpendicular(const Vector2& v) { return {-v.y, v.x}; }
    static constexpr Vector2 Project(const Vector2& v, const Vector2& onNormal) {
        float sqr = onNormal.sqrMagnitude();
        return sqr < 1e-15f ? zero : onNormal * (Dot(v, onNormal) / sqr);
    }
};

// Defined here because the type is complete only after its closing brace.
inline constexpr Vector2 Vector2::zero{0.0f, 0.0f};
inline constexpr Vector2 Vector2::one{1.0f, 1.0f};
inline constexpr Vector2 Vector2::up{0.0f, 1.0f};
inline constexpr Vector2 Vector2::down{0.0f, -1.0f};
inline constexpr Vector2 Vector2::left{-1.0f, 0.0f};
inline constexpr Vector2 Vector2::right{1.0f, 0.0f};

}  // namespace keel::engine
