// Rotations as unit quaternions.
//
// Euler angles are degrees (x, y, z) applied z first, then x, then y: Euler(x, y, z) equals
// AngleAxis(y, up) * AngleAxis(x, right) * AngleAxis(z, forward). With y up, x right and z forward
// (left-handed): a positive x pitches forward down, a positive y turns forward toward right, and a
// positive z turns right toward up (counter-clockwise for a camera looking along +z).
#pragma once

#include "engine/math/Vector3.h"

namespace keel::engine {

struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float xValue, float yValue, float zValue, float wValue)
        : x(xValue), y(yValue), z(zValue), w(wValue) {}

    static const Quaternion identity;

    float& operator[](int i);
    float operator[](int i) const { return const_cast<Quaternion&>(*this)[i]; }

    // The rotation as Euler angles in degrees, each in [0, 360); Euler(q.eulerAngles()) == q.
    Vector3 eulerAngles() const;
    Quaternion normalized() const { return Normalize(*this); }
    void Normalize() { *this = Normalize(*this); }

    // a * b rotates by b first, then by a.
    friend constexpr Quaternion operator*(const Quaternion& a, const Quaternion& b) {
        return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
                a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
    }
    // Rotates a point or direction.
    friend constexpr Vector3 operator*(const Quaternion& q, const Vector3& v) {
        // v + 2w(u x v) + 2u x (u x v), with u the vector part.
        Vector3 u{q.x, q.y, q.z};
        Vector3 t = 2.0f * Vector3::Cross(u, v);
        return v + q.w * t + Vector3::Cross(u, t);
    }
    // Same rotation (q and -q count as equal), within float rounding.
    friend bool operator==(const Quaternion& a, const Quaternion& b);
    static constexpr bool ExactlyEqual(const Quaternion& a, const Quaternion& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
    }

    static constexpr float Dot(const Quaternion& a, const Quaternion& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
    static Quaternion Euler(float xDegrees, float yDegrees, float zDegrees);
    static Quaternion Euler(const Vector3& degrees) {
        return Euler(degrees.x, degrees.y, degrees.z);
    }
    // A rotation of `degrees` about `axis` (any length; a zero axis gives identity).
    static Quaternion AngleAxis(float degrees, const Vector3& axis);
    // The angle in degrees (0..180) of the rotation that takes a to b.
    static float Angle(const Quaternion& a, const Quaternion& b);
    // The inverse rotation (conjugate over squared length; a zero quaternion stays zero).
    static Quaternion Inverse(const Quaternion& q);
    // The unit quaternion with the same direction, or identity for a (near) zero one.
    static Quaternion Normalize(const Quaternion& q);
    // The rotation whose forward is `forward` and whose up lies in the plane of `forward` and
    // `upwards`. A zero forward gives identity; a forward along `upwards` turns the shortest way.
    static Quaternion LookRotation(const Vector3& forward, const Vector3& upwards = Vector3::up);
    // The shortest rotation turning direction `from` into `to`.
    static Quaternion FromToRotation(const Vector3& from, const Vector3& to);
    // Spherical interpolation along the shorter arc; Slerp clamps t to 0..1.
    static Quaternion Slerp(const Quaternion& a, const Quaternion& b, float t);
    static Quaternion SlerpUnclamped(const Quaternion& a, const Quaternion& b, float t);
    // Normalized linear interpolation along the shorter arc; Lerp clamps t to 0..1.
    static Quaternion Lerp(const Quaternion& a, const Quaternion& b, float t);
    static Quaternion LerpUnclamped(const Quaternion& a, const Quaternion& b, float t);
    // Turns from `from` toward `to` by at most `maxDegreesDelta`, never past it.
    static Quaternion RotateTowards(const Quaternion& from, const Quaternion& to,
                                    float maxDegreesDelta);
};

// Defined here because the type is complete only after its closing brace.
inline constexpr Quaternion Quaternion::identity{0.0f, 0.0f, 0.0f, 1.0f};

}  // namespace keel::engine
