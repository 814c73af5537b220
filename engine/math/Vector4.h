// A 4D vector of floats (shader parameters, homogeneous points).
#pragma once

#include <cmath>

#include "engine/math/Vector3.h"

namespace keel::engine {

// Holds four floats and treats w like the other three components in arithmetic, lengths, dot
// products and comparison. The compound operators do the work in place; the binary ones with a
// scalar, and sum and difference, apply them to a copied left operand. Distance, MoveTowards,
// Project and the interpolation functions are built from those operators. Implicit conversions
// link the type to Vector2 and Vector3 in both directions.
struct Vector4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float xValue, float yValue, float zValue = 0.0f, float wValue = 0.0f)
        : x(xValue), y(yValue), z(zValue), w(wValue) {}
    // Smaller vectors widen with zeros; narrowing drops the trailing components.
    constexpr Vector4(const Vector3& v) : x(v.x), y(v.y), z(v.z), w(0.0f) {}
    // Needed for implicit use of a Vector2 as a Vector4, because the language will not chain two
    // user-defined conversions through Vector3.
    constexpr Vector4(const Vector2& v) : x(v.x), y(v.y), z(0.0f), w(0.0f) {}
    // Drops w without dividing by it: (2, 4, 6, 2) becomes (2, 4, 6), so a homogeneous point must
    // be divided by the caller first.
    constexpr operator Vector3() const { return {x, y, z}; }
    constexpr operator Vector2() const { return {x, y}; }

    static const Vector4 zero;
    static const Vector4 one;

    float& operator[](int i) {
        switch (i) {
            case 0:
                return x;
            case 1:
                return y;
            case 2:
                return z;
            case 3:
                return w;
            default:
                throw IndexError("Vector4 index out of range: " + std::to_string(i));
        }
    }
    // Shares the switch and its IndexError with the writable version; the result is a copy.
    float operator[](int i) const { return const_cast<Vector4&>(*this)[i]; }

    constexpr float sqrMagnitude() const { return x * x + y * y + z * z + w * w; }
    float magnitude() const { return std::sqrt(sqrMagnitude()); }
    // The length includes w: (0, 3, 0, 4) has length 5 and becomes (0, 0.6, 0, 0.8). At a length
    // of 1e-5 or less the result is zero, which avoids dividing by a tiny number.
    Vector4 normalized() const {
        float m = magnitude();
        return m > 1e-5f ? Vector4(x / m, y / m, z / m, w / m) : zero;
    }
    void Normalize() { *this = normalized(); }

    constexpr Vector4 operator-() const { return {-x, -y, -z, -w}; }
    constexpr Vector4& operator+=(const Vector4& o) {
        return x += o.x, y += o.y, z += o.z, w += o.w, *this;
    }
    constexpr Vector4& operator-=(const Vector4& o) {
        return x -= o.x, y -= o.y, z -= o.z, w -= o.w, *this;
    }
    constexpr Vector4& operator*=(float s) { return x *= s, y *= s, z *= s, w *= s, *this; }
    constexpr Vector4& operator/=(float s) { return x /= s, y /= s, z /= s, w /= s, *this; }

    friend constexpr Vector4 operator+(Vector4 a, const Vector4& b) { return a += b; }
    friend constexpr Vector4 operator-(Vector4 a, const Vector4& b) { return a -= b; }
    friend constexpr Vector4 operator*(Vector4 a, float s) { return a *= s; }
    friend constexpr Vector4 operator*(float s, Vector4 a) { return a *= s; }
    friend constexpr Vector4 operator/(Vector4 a, float s) { return a /= s; }
    friend constexpr Vector4 operator*(const Vector4& a, const Vector4& b) {
        return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
    }
    // Approximate equality: the squared distance is below 1e-10.
    friend constexpr bool operator==(const Vector4& a, const Vector4& b) {
        // A difference of 0.000005 in one component squares to 2.5e-11 and counts as equal;
        // 0.00002 squares to 4e-10 and does not. Such equality is not transitive, so it does not
        // suit hashing or ordered keys.
        return (a - b).sqrMagnitude() < 1e-10f;
    }
    static constexpr bool ExactlyEqual(const Vector4& a, const Vector4& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    }

    static constexpr float Dot(const Vector4& a, const Vector4& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
    static float Distance(const Vector4& a, const Vector4& b) { return (a - b).magnitude(); }
    static constexpr Vector4 Scale(const Vector4& a, const Vector4& b) { return a * b; }
    static constexpr Vector4 Min(const Vector4& a, const Vector4& b) {
        return {Mathf::Min(a.x, b.x), Mathf::Min(a.y, b.y), Mathf::Min(a.z, b.z),
                Mathf::Min(a.w, b.w)};
    }
    static constexpr Vector4 Max(const Vector4& a, const Vector4& b) {
        return {Mathf::Max(a.x, b.x), Mathf::Max(a.y, b.y), Mathf::Max(a.z, b.z),
                Mathf::Max(a.w, b.w)};
    }
    // A t outside 0..1 extrapolates along the line: from 0 to 10, t = 1.5 gives 15.
    static constexpr Vector4 LerpUnclamped(const Vector4& a, const Vector4& b, float t) {
        return a + (b - a) * t;
    }
    static constexpr Vector4 Lerp(const Vector4& a, const Vector4& b, float t) {
        return LerpUnclamped(a, b, Mathf::Clamp01(t));
    }
    static Vector4 MoveTowards(const Vector4& current, const Vector4& target,
                               float maxDistanceDelta) {
        Vector4 d = target - current;
        float dist = d.magnitude();
        // Returning the target itself ends the movement without rounding error. The zero test
        // still matters when maxDistanceDelta is negative, since the division below would
        // otherwise be by zero.
        if (dist <= maxDistanceDelta || dist == 0.0f) return target;
        return current + d / dist * maxDistanceDelta;
    }
    // Dividing by the squared length means onNormal need not be a unit vector: (3, 4, 0, 0) onto
    // (2, 0, 0, 0) gives 6 / 4 = 1.5, hence (3, 0, 0, 0). A nearly zero onNormal yields zero.
    static constexpr Vector4 Project(const Vector4& v, const Vector4& onNormal) {
        float sqr = onNormal.sqrMagnitude();
        return sqr < 1e-15f ? zero : onNormal * (Dot(v, onNormal) / sqr);
    }
};

// Defined here because the type is complete only after its closing brace.
inline constexpr Vector4 Vector4::zero{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Vector4 Vector4::one{1.0f, 1.0f, 1.0f, 1.0f};

}  // namespace keel::engine
