/*
 * Computes eased values from two endpoints and a fraction of the cycle. `Smooth` selects a curve
 * by its type; the curve turns the fraction into a factor, scales the distance by it and adds
 * `from`. From Quad to Quint, an Out curve is its In curve turned round, Out(t) = 1 − In(1 − t),
 * and a Both curve plays In at half size up to 0.5 and Out after it. The functions keep no state,
 * so they can be called in any order, and none of them clamps the fraction.
 */
#include "anim/Ease.h"

#include <cmath>

// Operation order is part of the result in single precision: Δ = to − from is taken in single
// precision by every curve; powers are formed first (t·t·t from the left), then products from the
// left as the curve reads (Δ·t²·k is (Δ·t²)·k), then the sum with `from`. The double-precision
// curves widen `from`, Δ and t, compute the whole expression in double and round once at the end.

namespace keel::MyTween {

namespace {

constexpr double kPi = 3.141592653589793;

// Narrows to the nearest single-precision value; it does not round to a whole number.
float Round(double value) {
    return static_cast<float>(value);
}

}  // namespace

// Passes the fraction on unchanged, so a caller that runs past 1 gets whatever the chosen formula
// yields there. The switch has no default label, which lets a compiler that checks enum switches
// report a curve without a case.
float Ease::Smooth(float from, float to, float Lerp, EaseType type) {
    switch (type) {
        case EaseType::Liner:
            return Liner(from, to, Lerp);
        case EaseType::QuadIn:
            return QuadIn(from, to, Lerp);
        case EaseType::QuadOut:
            return QuadOut(from, to, Lerp);
        case EaseType::QuadBoth:
            return QuadBoth(from, to, Lerp);
        case EaseType::CubicIn:
            return CubicIn(from, to, Lerp);
        case EaseType::CubicOut:
            return CubicOut(from, to, Lerp);
        case EaseType::CubicBoth:
            return CubicBoth(from, to, Lerp);
        case EaseType::QuartIn:
            return QuartIn(from, to, Lerp);
        case EaseType::QuartOut:
            return QuartOut(from, to, Lerp);
        case EaseType::QuartBoth:
            return QuartBoth(from, to, Lerp);
        case EaseType::QuintIn:
            return QuintIn(from, to, Lerp);
        case EaseType::QuintOut:
            return QuintOut(from, to, Lerp);
        case EaseType::QuintBoth:
            return QuintBoth(from, to, Lerp);
        case EaseType::SineIn:
            return SineIn(from, to, Lerp);
        case EaseType::SineOut:
            return SineOut(from, to, Lerp);
        case EaseType::SineBoth:
            return SineBoth(from, to, Lerp);
        case EaseType::ExpoIn:
            return ExpoIn(from, to, Lerp);
        case EaseType::ExpoOut:
            return ExpoOut(from, to, Lerp);
        case EaseType::ExpoBoth:
            return ExpoBoth(from, to, Lerp);
        case EaseType::CircIn:
            return CircIn(from, to, Lerp);
        case EaseType::CircOut:
            return CircOut(from, to, Lerp);
        case EaseType::CircBoth:
            return CircBoth(from, to, Lerp);
        case EaseType::ElasticIn:
            return ElasticIn(from, to, Lerp);
        case EaseType::ElasticOut:
            return ElasticOut(from, to, Lerp);
        case EaseType::ElasticBoth:
            return ElasticBoth(from, to, Lerp);
        case EaseType::BackIn:
            return BackIn(from, to, Lerp);
        case EaseType::BackOut:
            return BackOut(from, to, Lerp);
        case EaseType::BackBoth:
            return BackBoth(from, to, Lerp);
        case EaseType::BounceOut:
            return BounceOut(from, to, Lerp);
        case EaseType::BounceIn:
            return BounceIn(from, to, Lerp);
        case EaseType::BounceBoth:
            return BounceBoth(from, to, Lerp);
    }
    // Reached when an integer cast to the enum matches no enumerator, such as 31.
    return Liner(from, to, Lerp);
}

// ---- polynomial curves (single precision) ----

float Ease::Liner(float from, float to, float time) {
    // Outside 0 to 1 the line simply continues: from 0 to 10 at 1.5 gives 15. At 1 the result is
    // `from` plus the rounded distance, which can differ slightly from `to`.
    const float delta = to - from;
    return from + delta * time;
}

float Ease::QuadIn(float from, float to, float time) {
    const float delta = to - from;
    return from + delta * (time * time);
}

float Ease::QuadOut(float from, float to, float time) {
    const float delta = to - from;
    // t·(2 − t) equals 1 − (1 − t)², so half the time already covers 0.75 of the distance.
    return from + delta * (time * (2.0f - time));
}

float Ease::QuadBoth(float from, float to, float time) {
    const float delta = to - from;
    // Both halves give 0.5 at the middle, so the value does not jump. From 0 to 10, time 0.25
    // gives 2·10·0.0625 = 1.25 and time 0.75 gives 10·(1.5·1.25 − 1) = 8.75.
    if (time < 0.5f) return from + 2.0f * delta * (time * time);
    return from + delta * (2.0f * time * (2.0f - time) - 1.0f);
}

float Ease::CubicIn(float from, float to, float time) {
    const float delta = to - from;
    return from + delta * (time * time * time);
}

float Ease::CubicOut(float from, float to, float time) {
    const float delta = to - from;
    // `d` runs from −1 to 0 and its cube keeps the sign, so adding 1 climbs from 0 to 1; at time
    // 0.5 the factor is −0.125 + 1 = 0.875.
    const float d = time - 1.0f;
    return from + delta * (d * d * d + 1.0f);
}

float Ease::CubicBoth(float from, float to, float time) {
    const float delta = to - from;
    // The 4 makes the halves meet: 4·0.125 = 0.5 on this side and 4·(−0.125) + 1 = 0.5 on the
    // other.
    if (time < 0.5f) return from + 4.0f * delta * (time * time * time);
    const float d = time - 1.0f;
    return from + delta * (4.0f * (d * d * d) + 1.0f);
}

float Ease::QuartIn(float from, float to, float time) {
    const float delta = to - from;
    return from + delta * (time * time * time * time);
}

float Ease::QuartOut(float from, float to, float time) {
    const float delta = to - from;
    const float d = time - 1.0f;
    // An even power of `d` is positive, so it is subtracted from 1 here, where the cubic and
    // quintic curves add theirs. At time 0.5 the factor is 1 − 0.0625 = 0.9375.
    return from + delta * (1.0f - d * d * d * d);
}

float Ease::QuartBoth(float from, float to, float time) {
    const float delta = to - from;
    // The halves meet with a scale of 8, since 8·0.0625 = 0.5.
    if (time < 0.5f) return from + 8.0f * delta * (time * time * time * time);
    const float d = time - 1.0f;
    return from + delta * (1.0f - 8.0f * (d * d * d * d));
}

float Ease::QuintIn(float from, float to, float time) {
    const float delta = to - from;
    return from + delta * (time * time * time * time * time);
}

float Ease::QuintOut(float from, float to, float time) {
    const float delta = to - from;
    const float d = time - 1.0f;
    // The fifth power is negative again, hence the plus sign: at time 0.5 the factor is 1 −
    // 0.03125 = 0.96875.
    return from + delta * (d * d * d * d * d + 1.0f);
}

float Ease::QuintBoth(float from, float to, float time) {
    const float delta = to - from;
    // The scale of 16 gives 16·0.03125 = 0.5 at the join.
    if (time < 0.5f) return from + 16.0f * delta * (time * time * time * time * time);
    const float d = time - 1.0f;
    return from + delta * (16.0f * (d * d * d * d * d) + 1.0f);
}

// ---- Sine, Expo, Circ, Elastic (double precision, rounded once) ----

float Ease::SineIn(float from, float to, float time) {
    const double f = from, delta = to - from, t = time;
    // A quarter of a cosine wave: the factor is 0 at time 0, about 0.293 at 0.5 and 1 at the end.
    return Round(f + delta * (1.0 - std::cos(t * kPi / 2.0)));
}

float Ease::SineOut(float from, float to, float time) {
    const double f = from, delta = to - from, t = time;
    return Round(f + delta * std::sin(t * kPi / 2.0));
}

float Ease::SineBoth(float from, float to, float time) {
    const double f = from, delta = to - from, t = time;
    // Uses half a cosine wave, which is smooth through the middle and so needs no branch at 0.5.
    return Round(f + (0.5 * delta) * (1.0 - std::cos(t * kPi)));
}

float Ease::ExpoIn(float from, float to, float time) {
    // The power never reaches zero: at time 0 it is still 2^−10, which over a distance of 1024
    // would start the value 1 too far. At time 1 it is exactly 1, so that end needs no guard.
    if (time == 0.0f) return from;
    const double f = from, delta = to - from, t = time;
    return Round(f + delta * std::pow(2.0, 10.0 * (t - 1.0)));
}

float Ease::ExpoOut(float from, float to, float time) {
    // Mirrors the guard of `ExpoIn`: the formula alone would stop 2^−10 of the distance short of
    // `to`.
    if (time == 1.0f) return to;
    const double f = from, delta = to - from, t = time;
    return Round(f + delta * (1.0 - std::pow(2.0, -10.0 * t)));
}

float Ease::ExpoBoth(float from, float to, float time) {
    if (time == 0.0f) return from;
    if (time == 1.0f) return to;
    const double f = from, delta = to - from, t = time;
    // Each half covers half the distance and both give 0.5 at the middle. At time 0.25 the factor
    // is 0.5·2^−5 = 0.015625.
    if (t < 0.5) return Round(f + (0.5 * delta) * std::pow(2.0, 20.0 * t - 10.0));
    return Round(f + (0.5 * delta) * (2.0 - std::pow(2.0, -20.0 * t + 10.0)));
}

float Ease::CircIn(float from, float to, float time) {
    const double f = from, delta = to - from, t = time;
    // Needs a fraction from −1 to 1; beyond that the root of a negative number gives NaN. At 0.6
    // the factor is 1 − √0.64 = 0.2.
    return Round(f + delta * (1.0 - std::sqrt(1.0 - t * t)));
}

float Ease::CircOut(float from, float to, float time) {
    const double f = from, delta = to - from, t = time;
    // The root is real for fractions from 0 to 2. At 0.4 it is √(1.6·0.4) = 0.8.
    return Round(f + delta * std::sqrt((2.0 - t) * t));
}

float Ease::CircBoth(float from, float to, float time) {
    const double f = from, delta = to - from, t = time;
    if (t < 0.5) return Round(f + (0.5 * delta) * (1.0 - std::sqrt(1.0 - 4.0 * t * t)));
    // Maps the second half onto −1 to 0. At time 0.7, `u` is −0.6 and the factor is 0.5·(0.8 + 1)
    // = 0.9; a fraction above 1.5 would make the root NaN.
    const double u = 2.0 * t - 2.0;
    return Round(f + (0.5 * delta) * (std::sqrt(1.0 - u * u) + 1.0));
}

// The Elastic constants give a period twice that of the common elastic curves; they are kept.
float Ease::ElasticIn(float from, float to, float time) {
    if (time == 0.0f) return from;
    // The guards make both ends exact. At time 1 the formula alone gives −sin(−0.25π), about 0.707
    // of the distance.
    if (time == 1.0f) return to;
    const double f = from, delta = to - from, t = time;
    return Round(f - delta * std::pow(2.0, 10.0 * t - 10.0) * std::sin((3.33 * t - 3.58) * kPi));
}

float Ease::ElasticOut(float from, float to, float time) {
    // At time 0 the formula alone gives 1 + sin(−0.25π), about 0.293 of the distance, so the start
    // must be returned directly.
    if (time == 0.0f) return from;
    if (time == 1.0f) return to;
    const double f = from, delta = to - from, t = time;
    return Round(f + delta * (std::pow(2.0, -10.0 * t) * std::sin((3.33 * t - 0.25) * kPi) + 1.0));
}

float Ease::ElasticBoth(float from, float to, float time) {
    if (time == 0.0f) return from;
    if (time == 1.0f) return to;
    const double f = from, delta = to - from, t = time;
    // Both halves share this angle. The power of two that scales the swing grows to 1 at the
    // middle and dies away after it, leaving 2^−10 at either end for the guards to cut off.
    const double phi = (4.45 * t - 2.475) * kPi;
    if (t < 0.5) return Round(f + std::pow(2.0, 20.0 * t - 10.0) * (-0.5 * delta) * std::sin(phi));
    return Round(f + delta * (0.5 * std::pow(2.0, -20.0 * t + 10.0) * std::sin(phi) + 1.0));
}

// ---- Back (single precision) ----

float Ease::BackIn(float from, float to, float time) {
    const float delta = to - from;
    // The bracket is negative below about 0.63, so the value first moves away from `to`: from 0 to
    // 100 at time 0.4 gives about −9.9.
    return from + delta * (time * time) * (2.70158f * time - 1.70158f);
}

float Ease::BackOut(float from, float to, float time) {
    const float delta = to - from;
    const float d = time - 1.0f;
    // Overshoots where `BackIn` undershoots: at time 0.6 the factor is about 1.099, before it
    // settles at 1.
    return from + delta * ((d * d) * (2.70158f * d + 1.70158f) + 1.0f);
}

float Ease::BackBoth(float from, float to, float time) {
    const float delta = to - from;
    // The constants are larger than in the single curves, and they must change together: at 0.5
    // the bracket is 7.189818 − 5.189818 = 2, and 0.25·2 = 0.5 meets the other half.
    if (time < 0.5f) return from + delta * (time * time) * (14.379636f * time - 5.189818f);
    const float d = time - 1.0f;
    return from + delta * ((d * d) * (14.379636f * d + 5.189818f) + 1.0f);
}

// ---- Bounce (single precision; the breakpoints are the decimal constants, not fractions) ----

namespace {

float Sq(float x) {
    return x * x;
}

}  // namespace

float Ease::BounceOut(float from, float to, float time) {
    const float delta = to - from;
    const float t = time;
    // Four parabolas with one steepness follow each other, each reaching about 1 at its
    // breakpoints. The tests must stay in ascending order, because each relies on the earlier ones
    // having failed. At time 0.5 the second applies: 7.5625·0.045454² + 0.75 is about 0.7656.
    if (t < 0.363636f) return from + delta * 7.5625f * (t * t);
    if (t < 0.72727f) return from + delta * (7.5625f * Sq(t - 0.545454f) + 0.75f);
    if (t < 0.909091f) return from + delta * (7.5625f * Sq(t - 0.818182f) + 0.9375f);
    return from + delta * (7.5625f * Sq(t - 0.954545f) + 0.984375f);
}

float Ease::BounceIn(float from, float to, float time) {
    const float delta = to - from;
    const float t = time;
    float a, b;
    // Mirrors `BounceOut`, so the tests descend; `a` and `b` are 1 minus that curve's centre and
    // floor. At time 0.5 they are 0.454546 and 0.25, giving about 0.2344, which is 1 − 0.7656.
    if (t > 0.636364f) {
        a = 1.0f;
        b = 1.0f;
    } else if (t > 0.27273f) {
        a = 0.454546f;
        b = 0.25f;
    } else if (t > 0.090909f) {
        a = 0.181818f;
        b = 0.0625f;
    } else {
        a = 0.045455f;
        b = 0.015625f;
    }
    return from + delta * (b - 7.5625f * Sq(a - t));
}

float Ease::BounceBoth(float from, float to, float time) {
    const float delta = to - from;
    const float t = time;
    // Doubling the fraction lets each half replay a whole bounce at half height, hence 3.78125,
    // half of 7.5625. The breakpoints are compared with `t`, the centres with `a`. Time 0.25 gives
    // about 0.1172, half of `BounceIn` at 0.5.
    const float a = 2.0f * t;
    if (t < 0.5f) {
        if (t > 0.318182f) return from + delta * (0.5f - 3.78125f * Sq(1.0f - a));
        if (t > 0.136365f) return from + delta * (0.125f - 3.78125f * Sq(0.454546f - a));
        if (t > 0.045455f) return from + delta * (0.03125f - 3.78125f * Sq(0.181818f - a));
        return from + delta * (0.007813f - 3.78125f * Sq(0.045455f - a));
    }
    // The second half is 0.5 plus half of `BounceOut` at a − 1, so the centres are shifted by 1.
    // At time 0.75 the factor is about 0.5 + 0.7656 / 2 = 0.8828.
    if (t < 0.681818f) return from + delta * (3.78125f * Sq(a - 1.0f) + 0.5f);
    if (t < 0.863635f) return from + delta * (3.78125f * Sq(a - 1.545454f) + 0.875f);
    if (t < 0.954546f) return from + delta * (3.78125f * Sq(a - 1.818182f) + 0.96875f);
    return from + delta * (3.78125f * Sq(a - 1.954545f) + 0.992188f);
}

}  // namespace keel::MyTween
