// Scalar helpers shared by the vector, color and rotation types, and by game code.
// Angles are degrees unless a name says otherwise.
#pragma once

#include <cmath>
#include <limits>

namespace keel::engine::Mathf {

inline constexpr float PI = 3.14159265358979323846f;
inline constexpr float Deg2Rad = PI / 180.0f;
inline constexpr float Rad2Deg = 180.0f / PI;
// The smallest positive float (a denormal), as in the usual game-engine convention: comparing
// against it tests for "not zero", not for "close to". Use Approximately for tolerances.
inline constexpr float Epsilon = std::numeric_limits<float>::denorm_min();
inline constexpr float Infinity = std::numeric_limits<float>::infinity();
inline constexpr float NegativeInfinity = -std::numeric_limits<float>::infinity();

inline float Abs(float f) {
    return std::fabs(f);
}
constexpr int Abs(int v) {
    return v < 0 ? -v : v;
}
constexpr float Min(float a, float b) {
    return a < b ? a : b;
}
constexpr float Max(float a, float b) {
    return a > b ? a : b;
}
constexpr int Min(int a, int b) {
    return a < b ? a : b;
}
constexpr int Max(int a, int b) {
    return a > b ? a : b;
}

constexpr float Clamp(float value, float min, float max) {
    return value < min ? min : (value > max ? max : value);
}
constexpr int Clamp(int value, int min, int max) {
    return value < min ? min : (value > max ? max : value);
}
constexpr float Clamp01(float value) {
    return Clamp(value, 0.0f, 1.0f);
}

// 1 for zero and positive values, -1 for negative ones.
constexpr float Sign(float f) {
    return f >= 0.0f ? 1.0f : -1.0f;
}

constexpr float LerpUnclamped(float a, float b, float t) {
    return a + (b - a) * t;
}
constexpr float Lerp(float a, float b, float t) {
    return LerpUnclamped(a, b, Clamp01(t));
}
// Where `value` lies between a and b, as a fraction clamped to 0..1 (0 when a == b).
constexpr float InverseLerp(float a, float b, float value) {
    return a != b ? Clamp01((value - a) / (b - a)) : 0.0f;
}

inline float MoveTowards(float current, float target, float maxDelta) {
    if (std::fabs(target - current) <= maxDelta) return target;
    return current + Sign(target - current) * maxDelta;
}

// Equal within a few float steps of the larger magnitude.
inline bool Approximately(float a, float b) {
    return std::fabs(b - a) < Max(1e-6f * Max(std::fabs(a), std::fabs(b)), Epsilon * 8.0f);
}

// Wraps t into [0, length); a length of zero or less gives 0.
inline float Repeat(float t, float length) {
    if (!(length > 0.0f)) return 0.0f;
    float r = t - std::floor(t / length) * length;
    return r >= length ? 0.0f : Clamp(r, 0.0f, length);
}

// Goes from 0 up to length and back down, over and over; symmetric around 0.
inline float PingPong(float t, float length) {
    float r = Repeat(t, length * 2.0f);
    return length - std::fabs(r - length);
}

// Hermite interpolation from `from` to `to` with an ease at both ends; t is clamped to 0..1.
constexpr float SmoothStep(float from, float to, float t) {
    t = Clamp01(t);
    t = -2.0f * t * t * t + 3.0f * t * t;
    return to * t + from * (1.0f - t);
}

// The shortest signed difference from one angle to another, in (-180, 180].
inline float DeltaAngle(float current, float target) {
    float d = Repeat(target - current, 360.0f);
    if (d > 180.0f) d -= 360.0f;
    return d;
}

inline float LerpAngle(float a, float b, float t) {
    return a + DeltaAngle(a, b) * Clamp01(t);
}

inline float MoveTowardsAngle(float current, float target, float maxDelta) {
    float delta = DeltaAngle(current, target);
    if (-maxDelta < delta && delta < maxDelta) return target;
    return MoveTowards(current, current + delta, maxDelta);
}

// Rounds half-way values to the nearest even number (2.5 -> 2, 3.5 -> 4).
inline float Round(float f) {
    return std::nearbyint(f);
}
inline float Floor(float f) {
    return std::floor(f);
}
inline float Ceil(float f) {
    return std::ceil(f);
}

namespace detail {
// Whole float to int without undefined behaviour: NaN gives 0, out-of-range values saturate.
inline int SaturateToInt(float whole) {
    if (std::isnan(whole)) return 0;
    if (whole >= 2147483648.0f) return std::numeric_limits<int>::max();
    if (whole < -2147483648.0f) return std::numeric_limits<int>::min();
    return static_cast<int>(whole);
}
}  // namespace detail

inline int RoundToInt(float f) {
    return detail::SaturateToInt(Round(f));
}
inline int FloorToInt(float f) {
    return detail::SaturateToInt(std::floor(f));
}
inline int CeilToInt(float f) {
    return detail::SaturateToInt(std::ceil(f));
}

}  // namespace keel::engine::Mathf
