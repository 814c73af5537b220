/*
 * Builds rotations from Euler angles, an axis and angle, or directions, reads them back as angles,
 * and blends between them. Normalize is the common last step of the blends and of the matrix and
 * direction conversions, so rounding does not build up in their results. RotateTowards measures
 * the gap with Angle and hands a fraction of it to SlerpUnclamped, while LookRotation goes through
 * FromBasis or, when its two directions are parallel, FromToRotation. Most trigonometry runs in
 * double and is narrowed to float on return. Input without a usable direction mostly yields
 * identity instead of an error.
 */
#include "engine/math/Quaternion.h"

#include <cmath>
#include <string>

namespace keel::engine {
namespace {

constexpr double kDeg2Rad = 3.14159265358979323846 / 180.0;
constexpr double kRad2Deg = 180.0 / 3.14159265358979323846;

// An angle in degrees wrapped into [0, 360), with values a rounding step below 360 taken as 0.
float WrapDegrees(double degrees) {
    // fmod keeps the sign of its input, so -30 stays -30 and the next step lifts it to 330.
    double r = std::fmod(degrees, 360.0);
    if (r < 0.0) r += 360.0;
    // A tiny negative angle such as -0.00001 would otherwise come out as 359.99999, or as 360 once
    // narrowed to float.
    if (r >= 360.0 - 1e-4) r = 0.0;
    return static_cast<float>(r);
}

// A rotation matrix given by its columns (the images of right, up and forward) as a quaternion.
Quaternion FromBasis(const Vector3& r, const Vector3& u, const Vector3& f) {
    double m00 = r.x, m01 = u.x, m02 = f.x;
    double m10 = r.y, m11 = u.y, m12 = f.y;
    double m20 = r.z, m21 = u.z, m22 = f.z;
    // For a rotation matrix the trace is 4w² - 1, so a positive trace means w is large enough to
    // divide by. Otherwise the branches below pick the largest of x, y and z from the diagonal,
    // which keeps the divisor away from zero.
    double trace = m00 + m11 + m22;
    double qx, qy, qz, qw;
    if (trace > 0.0) {
        // Here s is 1 / (4w). For the identity matrix the trace is 3, s is 0.25 and qw is 1.
        double s = 0.5 / std::sqrt(trace + 1.0);
        qw = 0.25 / s;
        qx = (m21 - m12) * s;
        qy = (m02 - m20) * s;
        qz = (m10 - m01) * s;
    } else if (m00 > m11 && m00 > m22) {
        // Here s is 4x. A half turn about x has the diagonal 1, -1, -1, which gives s = 4, qx = 1
        // and qw = 0.
        double s = 2.0 * std::sqrt(1.0 + m00 - m11 - m22);
        qw = (m21 - m12) / s;
        qx = 0.25 * s;
        qy = (m01 + m10) / s;
        qz = (m02 + m20) / s;
    } else if (m11 > m22) {
        double s = 2.0 * std::sqrt(1.0 + m11 - m00 - m22);
        qw = (m02 - m20) / s;
        qx = (m01 + m10) / s;
        qy = 0.25 * s;
        qz = (m12 + m21) / s;
    } else {
        double s = 2.0 * std::sqrt(1.0 + m22 - m00 - m11);
        qw = (m10 - m01) / s;
        qx = (m02 + m20) / s;
        qy = (m12 + m21) / s;
        qz = 0.25 * s;
    }
    return Quaternion::Normalize({static_cast<float>(qx), static_cast<float>(qy),
                                  static_cast<float>(qz), static_cast<float>(qw)});
}

// Any unit vector perpendicular to `v` (a unit vector).
Vector3 AnyPerpendicular(const Vector3& v) {
    Vector3 c = Vector3::Cross(Vector3::right, v);
    // When v runs almost along right, the cross product nearly vanishes and has no reliable
    // direction; up is then far from parallel to v.
    if (c.sqrMagnitude() < 1e-6f) c = Vector3::Cross(Vector3::up, v);
    return c.normalized();
}

}  // namespace

float& Quaternion::operator[](int i) {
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
            throw IndexError("Quaternion index out of range: " + std::to_string(i));
    }
}

bool operator==(const Quaternion& a, const Quaternion& b) {
    // Expects unit quaternions, for which the dot product is the cosine of half the angle between
    // them. The limit accepts rotations up to roughly 0.16 degrees apart, and the absolute value
    // makes q and -q equal.
    return std::fabs(Quaternion::Dot(a, b)) > 1.0f - 1e-6f;
}

Quaternion Quaternion::Euler(float xDegrees, float yDegrees, float zDegrees) {
    double hx = xDegrees * kDeg2Rad * 0.5, hy = yDegrees * kDeg2Rad * 0.5,
           hz = zDegrees * kDeg2Rad * 0.5;
    double sx = std::sin(hx), cx = std::cos(hx);
    double sy = std::sin(hy), cy = std::cos(hy);
    double sz = std::sin(hz), cz = std::cos(hz);
    // qy * qx * qz, expanded.
    double qx = cy * sx * cz + sy * cx * sz;
    // The signs encode the z, x, y order, so changing that order means expanding the product
    // again. Euler(0, 90, 0) leaves just qy and qw, both about 0.7071.
    double qy = sy * cx * cz - cy * sx * sz;
    double qz = cy * cx * sz - sy * sx * cz;
    double qw = cy * cx * cz + sy * sx * sz;
    return {static_cast<float>(qx), static_cast<float>(qy), static_cast<float>(qz),
            static_cast<float>(qw)};
}

Vector3 Quaternion::eulerAngles() const {
    // The matrix formulas below hold for unit quaternions; a near-zero one becomes identity and
    // reads as three zero angles.
    Quaternion q = Normalize(*this);
    double qx = q.x, qy = q.y, qz = q.z, qw = q.w;
    // Rotation matrix entries; with R = Ry(b) Rx(a) Rz(c):
    // m12 = -sin a, m02 = sin b cos a, m22 = cos b cos a, m10 = cos a sin c, m11 = cos a cos c.
    double m12 = 2.0 * (qy * qz - qw * qx);
    double sinA = -m12;
    double a, b, c;
    // Close to 90 degrees of pitch cos a goes to 0, and both arguments of each atan2 go with it,
    // leaving y and z to rounding noise.
    if (std::fabs(sinA) < 0.9999995) {
        a = std::asin(sinA);
        b = std::atan2(2.0 * (qx * qz + qw * qy), 1.0 - 2.0 * (qx * qx + qy * qy));
        c = std::atan2(2.0 * (qx * qy + qw * qz), 1.0 - 2.0 * (qx * qx + qz * qz));
    } else {
        // Looking straight up or down: y and z turn about the same axis; put it all into y.
        a = std::copysign(3.14159265358979323846 / 2.0, sinA);
        // With c fixed at 0, the first matrix column holds cos b and -sin b, which still determine
        // b at this pitch.
        b = std::atan2(-(2.0 * (qx * qz - qw * qy)), 1.0 - 2.0 * (qy * qy + qz * qz));
        c = 0.0;
    }
    return {WrapDegrees(a * kRad2Deg), WrapDegrees(b * kRad2Deg), WrapDegrees(c * kRad2Deg)};
}

Quaternion Quaternion::AngleAxis(float degrees, const Vector3& axis) {
    double len =
        std::sqrt(static_cast<double>(axis.x) * axis.x + static_cast<double>(axis.y) * axis.y +
                  static_cast<double>(axis.z) * axis.z);
    if (len < 1e-12) return identity;
    double half = degrees * kDeg2Rad * 0.5;
    // Dividing by the length here normalizes the axis in passing: 90 degrees about (0, 2, 0) gives
    // s of about 0.3536 and y of about 0.7071.
    double s = std::sin(half) / len;
    return {static_cast<float>(axis.x * s), static_cast<float>(axis.y * s),
            static_cast<float>(axis.z * s), static_cast<float>(std::cos(half))};
}

float Quaternion::Angle(const Quaternion& a, const Quaternion& b) {
    // Angle of a^-1 * b, from its vector and scalar parts (accurate near 0 too).
    Quaternion d = Inverse(Normalize(a)) * Normalize(b);
    double v = std::sqrt(static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y +
                         static_cast<double>(d.z) * d.z);
    // The absolute value of w picks the nearer of d and -d, which keeps the result within 0..180.
    double angle = 2.0 * std::atan2(v, std::fabs(static_cast<double>(d.w))) * kRad2Deg;
    // Rounding noise becomes an exact 0, which RotateTowards relies on when it tests for equality
    // with 0.
    return angle < 1e-3 ? 0.0f : static_cast<float>(angle);
}

Quaternion Quaternion::Inverse(const Quaternion& q) {
    float sqr = Dot(q, q);
    if (sqr < 1e-30f) return {0.0f, 0.0f, 0.0f, 0.0f};
    // Dividing by the squared length undoes the scale as well as the rotation: (0, 0, 0, 2) gives
    // (0, 0, 0, 0.5). For a unit quaternion this is just the conjugate.
    return {-q.x / sqr, -q.y / sqr, -q.z / sqr, q.w / sqr};
}

Quaternion Quaternion::Normalize(const Quaternion& q) {
    float m = std::sqrt(Dot(q, q));
    if (m < 1e-5f) return identity;
    return {q.x / m, q.y / m, q.z / m, q.w / m};
}

Quaternion Quaternion::LookRotation(const Vector3& forward, const Vector3& upwards) {
    Vector3 f = forward.normalized();
    if (f.sqrMagnitude() == 0.0f) return identity;
    // The operand order sets the handedness: up cross forward is right. Swapping them would mirror
    // the basis, which is then no rotation.
    Vector3 r = Vector3::Cross(upwards, f);
    if (r.sqrMagnitude() < 1e-12f) return FromToRotation(Vector3::forward, f);
    r.Normalize();
    // f and r are perpendicular unit vectors, so u needs no normalizing. It replaces upwards,
    // which may lean toward forward.
    Vector3 u = Vector3::Cross(f, r);
    return FromBasis(r, u, f);
}

Quaternion Quaternion::FromToRotation(const Vector3& from, const Vector3& to) {
    Vector3 a = from.normalized();
    Vector3 b = to.normalized();
    if (a.sqrMagnitude() == 0.0f || b.sqrMagnitude() == 0.0f) return identity;
    float d = Vector3::Dot(a, b);
    if (d >= 1.0f - 1e-6f) return identity;
    // For opposite directions the cross product and 1 + d both vanish, leaving nothing to
    // normalize. A half turn about a perpendicular axis does the job; its w is cos 90 = 0.
    if (d <= -1.0f + 1e-6f) {
        Vector3 axis = AnyPerpendicular(a);
        return {axis.x, axis.y, axis.z, 0.0f};
    }
    Vector3 c = Vector3::Cross(a, b);
    // The cross product has length sin θ, and sin θ to 1 + cos θ stands as sin(θ/2) to cos(θ/2),
    // so normalizing gives the half-angle form without trigonometry. At 90 degrees both parts are
    // 1 and become about 0.7071.
    return Normalize({c.x, c.y, c.z, 1.0f + d});
}

Quaternion Quaternion::SlerpUnclamped(const Quaternion& qa, const Quaternion& qb, float t) {
    Quaternion a = Normalize(qa);
    Quaternion b = Normalize(qb);
    double cosTheta = Dot(a, b);
    // q and -q are the same rotation; flipping b when the dot product is negative makes the blend
    // take the shorter arc.
    if (cosTheta < 0.0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        cosTheta = -cosTheta;
    }
    double wa, wb;
    // Also keeps the other branch from dividing by a sine close to 0.
    if (cosTheta > 0.9999) {
        // Nearly the same rotation: linear blend, normalized below.
        wa = 1.0 - t;
        wb = t;
    } else {
        double theta = std::acos(cosTheta);
        double sinTheta = std::sin(theta);
        wa = std::sin((1.0 - t) * theta) / sinTheta;
        wb = std::sin(t * theta) / sinTheta;
    }
    return Normalize(
        {static_cast<float>(wa * a.x + wb * b.x), static_cast<float>(wa * a.y + wb * b.y),
         static_cast<float>(wa * a.z + wb * b.z), static_cast<float>(wa * a.w + wb * b.w)});
}

Quaternion Quaternion::Slerp(const Quaternion& a, const Quaternion& b, float t) {
    return SlerpUnclamped(a, b, Mathf::Clamp01(t));
}

Quaternion Quaternion::LerpUnclamped(const Quaternion& a, const Quaternion& b, float t) {
    // Flipping the sign of b's weight has the same effect as negating b, again for the shorter
    // arc.
    float sign = Dot(a, b) < 0.0f ? -1.0f : 1.0f;
    float wa = 1.0f - t, wb = t * sign;
    return Normalize(
        {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w});
}

Quaternion Quaternion::Lerp(const Quaternion& a, const Quaternion& b, float t) {
    return LerpUnclamped(a, b, Mathf::Clamp01(t));
}

Quaternion Quaternion::RotateTowards(const Quaternion& from, const Quaternion& to,
                                     float maxDegreesDelta) {
    float angle = Angle(from, to);
    // Avoids dividing by zero below and lands exactly on the target.
    if (angle == 0.0f) return to;
    // With 90 degrees to go and a limit of 30, t is 1/3; a limit beyond the remaining angle is
    // capped at t = 1.
    return SlerpUnclamped(from, to, Mathf::Min(1.0f, maxDegreesDelta / angle));
}

}  // namespace keel::engine
