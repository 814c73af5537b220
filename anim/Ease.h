// The thirty easing curves of the tween engine: each maps a fraction of a cycle to a value between
// `from` and `to`. Polynomial, Back and Bounce curves compute in single precision; Sine, Expo,
// Circ and Elastic curves compute in double precision and round the result to single precision.
#pragma once

#include <cstdint>

namespace keel::MyTween {

class Ease {
public:
    // The Bounce family is ordered Out, In, Both, unlike the others; the values are fixed.
    enum class EaseType : int32_t {
        Liner = 0,
        QuadIn = 1,
        QuadOut = 2,
        QuadBoth = 3,
        CubicIn = 4,
        CubicOut = 5,
        CubicBoth = 6,
        QuartIn = 7,
        QuartOut = 8,
        QuartBoth = 9,
        QuintIn = 10,
        QuintOut = 11,
        QuintBoth = 12,
        SineIn = 13,
        SineOut = 14,
        SineBoth = 15,
        ExpoIn = 16,
        ExpoOut = 17,
        ExpoBoth = 18,
        CircIn = 19,
        CircOut = 20,
        CircBoth = 21,
        ElasticIn = 22,
        ElasticOut = 23,
        ElasticBoth = 24,
        BackIn = 25,
        BackOut = 26,
        BackBoth = 27,
        BounceOut = 28,
        BounceIn = 29,
        BounceBoth = 30,
    };

    // The value at fraction `Lerp` under curve `type`; a type outside 0..30 eases as `Liner`.
    static float Smooth(float from, float to, float Lerp, EaseType type);

    static float Liner(float from, float to, float time);
    static float QuadIn(float from, float to, float time);
    static float QuadOut(float from, float to, float time);
    static float QuadBoth(float from, float to, float time);
    static float CubicIn(float from, float to, float time);
    static float CubicOut(float from, float to, float time);
    static float CubicBoth(float from, float to, float time);
    static float QuartIn(float from, float to, float time);
    static float QuartOut(float from, float to, float time);
    static float QuartBoth(float from, float to, float time);
    static float QuintIn(float from, float to, float time);
    static float QuintOut(float from, float to, float time);
    static float QuintBoth(float from, float to, float time);
    static float SineIn(float from, float to, float time);
    static float SineOut(float from, float to, float time);
    static float SineBoth(float from, float to, float time);
    static float ExpoIn(float from, float to, float time);
    static float ExpoOut(float from, float to, float time);
    static float ExpoBoth(float from, float to, float time);
    static float CircIn(float from, float to, float time);
    static float CircOut(float from, float to, float time);
    static float CircBoth(float from, float to, float time);
    static float ElasticIn(float from, float to, float time);
    static float ElasticOut(float from, float to, float time);
    static float ElasticBoth(float from, float to, float time);
    static float BackIn(float from, float to, float time);
    static float BackOut(float from, float to, float time);
    static float BackBoth(float from, float to, float time);
    static float BounceOut(float from, float to, float time);
    static float BounceIn(float from, float to, float time);
    static float BounceBoth(float from, float to, float time);
};

}  // namespace keel::MyTween
