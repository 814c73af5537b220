// A 3D vector of floats. World space is y up, x right, z forward (away from the viewer),
// left-handed: Cross(up, forward) == right.
#pragma once

#include <cmath>

#include "engine/math/Vector2.h"

namespace keel::engine {

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float xValue, float yValue, float zValue = 0.0f)
        : x(xValue), y(yValue), z(zValue) {}
    // A 2D vector in the xy plane (z = 0), and back (z dropped).
    constexpr Vector3(const Vector2& v) : x(v.x), y(v.y), z(0.0f) {}
    constexpr operator Vector2() const { return {x, y}; }

    static const Vector3 zero;
    static const Vector3 one;
    static const Vector3 up;
    static const Vector3 down;
    static const Vector3 left;
    static const Vector3 right;
    static const Vector3 forward;
    static const Vector3 back;

    float& operator[](int i) {
        if (i == 0) return x;
        if (i == 1) return y;
        if (i == 2) return z;
        throw IndexError("Vector3 index out of range: " + std::to_string(i));
    }
    float operator[](int i) const { return const_cast<Vector3&>(*this)[i]; }

    constexpr float sqrMagnitude() const { return x * x + y * y + z * z; }
    float magnitude() const { return std::sqrt(sqrMagnitude()); }
    // This vector scaled to length 1, or zero when it is too short to have a direction.
    Vector3 normalized() const {
        float m = magnitude();
        return m > 1e-5f ? Vector3(x / m, y / m, z / m) : zero;
    }
    void Normalize() { *this = normalized(); }
    void Set(float newX, float newY, float newZ) {
        x = newX;
        y = newY;
        z = newZ;
    }

    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3& operator+=(const Vector3& o) { return x += o.x, y += o.y, z += o.z, *this; }
    constexpr Vector3& operator-=(const Vector3& o) { return x -= o.x, y -= o.y, z -= o.z, *this; }
    constexpr Vector3& operator*=(float s) { return x *= s, y *= s, z *= s, *this; }
    constexpr Vector3& operator/=(float s) { return x /= s, y /= s, z /= s, *this; }

    friend constexpr Vector3 operator+(Vector3 a, const Vector3& b) { return a += b; }
    friend constexpr Vector3 operator-(Vector3 a, const Vector3& b) { return a -= b; }
    friend constexpr Vector3 operator*(Vector3 a, float s) { return a *= s; }
    friend constexpr Vector3 operator*(float s, Vector3 a) { return a *= s; }
    friend constexpr Vector3 operator/(Vector3 a, float s) { return a /= s; }
    // Component-wise product and quotient.
    friend constexpr Vector3 operator*(const Vector3& a, const Vector3& b) {
        return {a.x * b.x, a.y * b.y, a.z * b.z};
    }
    friend constexpr Vector3 operator/(const Vector3& a, const Vector3& b) {
        return {a.x / b.x, a.y / b.y, a.z / b.z};
    }
    // Approximate equality: the squared distance is below 1e-10 (each component within ~1e-5).
    friend constexpr bool operator==(const Vector3& a, const Vector3& b) {
        return (a - b).sqrMagnitude() < 1e-10f;
    }
    static constexpr bool ExactlyEqual(const Vector3& a, const Vector3& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }

    static constexpr float Dot(const Vector3& a, const Vector3& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z;
    }
    static constexpr Vector3 Cross(const Vector3& a, const Vector3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static float Distance(const Vector3& a, const Vector3& b) { return (a - b).magnitude(); }
    static constexpr Vector3 Scale(const Vector3& a, const Vector3& b) { return a * b; }
    void Scale(const Vector3& by) { *this = *this * by; }
    static constexpr Vector3 Min(const Vector3& a, const Vector3& b) {
        return {Mathf::Min(a.x, b.x), Mathf::Min(a.y, b.y), Mathf::Min(a.z, b.z)};
    }
    static constexpr Vector3 Max(const Vector3& a, const Vector3& b) {
        return {Mathf::Max(a.x, b.x), Mathf::Max(a.y, b.y), Mathf::Max(a.z, b.z)};
    }
    static constexpr Vector3 LerpUnclamped(const Vector3& a, const Vector3& b, float t) {
        return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
    }
    static constexpr Vector3 Lerp(const Vector3& a, const Vector3& b, float t) {
        return LerpUnclamped(a, b, Mathf::Clamp01(t));
    }
    // Moves at most `maxDistanceDelta` toward the target, never past it.
    static Vector3 MoveTowards(const Vector3& current, const Vector3& target,
                               float maxDistanceDelta) {
        Vector3 d = target - current;
        float dist = d.magnitude();
        if (dist <= maxDistanceDelta || dist == 0.0f) return target;
        return current + d / dist * maxDistanceDelta;
    }
    // The unsigned angle between two directions in degrees, 0..180 (0 if either is zero).
    static float Angle(const Vector3& from, const Vector3& to) {
        if (from.sqrMagnitude() < 1e-15f || to.sqrMagnitude() < 1e-15f) return 0.0f;
        return std::atan2(Cross(from, to).magnitude(), Dot(from, to)) * Mathf::Rad2Deg;
    }
    // The angle from `from` to `to` in degrees, positive when turning from one to the other is a
    // positive rotation about `axis` (the sense Quaternion::AngleAxis(angle, axis) turns).
    static float SignedAngle(const Vector3& from, const Vector3& to, const Vector3& axis) {
        return Angle(from, to) * Mathf::Sign(Dot(axis, Cross(from, to)));
    }
    // The vector shortened to `maxLength` if it is longer (a negative limit counts as 0).
    static Vector3 ClampMagnitude(const Vector3& v, float maxLength) {
        maxLength = Mathf::Max(maxLength, 0.0f);
        if (v.sqrMagnitude() <= maxLength * maxLength) return v;
        return v.normalized() * maxLength;
    }
    static constexpr Vector3 Project(const Vector3& v, const Vector3& onNormal) {
        float sqr = onNormal.sqrMagnitude();
        return sqr < 1e-15f ? zero : onNormal * (Dot(v, onNormal) / sqr);
    }
    static constexpr Vector3 ProjectOnPlane(const Vector3& v, const Vector3& planeNormal) {
        return v - Project(v, planeNormal);
    }
    // Reflects a direction off the plane with the given (unit) normal.
    static constexpr Vector3 Reflect(const Vector3& direction, const Vector3& normal) {
        return direction - 2.0f * Dot(normal, direction) * normal;
    }
};

// Defined here because the type is complete only after its closing brace.
inline constexpr Vector3 Vector3::zero{0.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::one{1.0f, 1.0f, 1.0f};
inline constexpr Vector3 Vector3::up{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 Vector3::down{0.0f, -1.0f, 0.0f};
inline constexpr Vector3 Vector3::left{-1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::right{1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::forward{0.0f, 0.0f, 1.0f};
inline constexpr Vector3 Vector3::back{0.0f, 0.0f, -1.0f};

}  // namespace keel::engine
