// Applies an easing curve to every component of a vector, colour or rotation with one fraction.
// Rotations ease component by component (x, y, z, w): no spherical path, no normalisation.
#pragma once

#include "anim/Ease.h"
#include "engine/Math.h"

namespace keel::MyTween {

// Holds no state and no curve of its own: the overloads all go through `Ease::Smooth`, so a curve
// changed there changes for every type here.
class EasyUtil {
public:
    using EaseType = Ease::EaseType;

    static float TweenSmooth(float from, float to, float lerp, EaseType type) {
        return Ease::Smooth(from, to, lerp, type);
    }
    static engine::Vector2 TweenSmooth(const engine::Vector2& from, const engine::Vector2& to,
                                       float lerp, EaseType type) {
        // The components share the factor but not the distance: (0, 10) to (10, 30) with QuadIn at
        // 0.5 uses 0.25 and gives (2.5, 15).
        return {Ease::Smooth(from.x, to.x, lerp, type), Ease::Smooth(from.y, to.y, lerp, type)};
    }
    static engine::Vector3 TweenSmooth(const engine::Vector3& from, const engine::Vector3& to,
                                       float lerp, EaseType type) {
        return {Ease::Smooth(from.x, to.x, lerp, type), Ease::Smooth(from.y, to.y, lerp, type),
                Ease::Smooth(from.z, to.z, lerp, type)};
    }
    static engine::Vector4 TweenSmooth(const engine::Vector4& from, const engine::Vector4& to,
                                       float lerp, EaseType type) {
        return {Ease::Smooth(from.x, to.x, lerp, type), Ease::Smooth(from.y, to.y, lerp, type),
                Ease::Smooth(from.z, to.z, lerp, type), Ease::Smooth(from.w, to.w, lerp, type)};
    }
    static engine::Color TweenSmooth(const engine::Color& from, const engine::Color& to, float lerp,
                                     EaseType type) {
        // Alpha is eased like the other channels and nothing is clamped, so a Back or Elastic
        // curve can leave the range between the two colours.
        return {Ease::Smooth(from.r, to.r, lerp, type), Ease::Smooth(from.g, to.g, lerp, type),
                Ease::Smooth(from.b, to.b, lerp, type), Ease::Smooth(from.a, to.a, lerp, type)};
    }
    static engine::Quaternion TweenSmooth(const engine::Quaternion& from,
                                          const engine::Quaternion& to, float lerp, EaseType type) {
        // The signs are used as given, with no turn to the shorter way. Identity to (0, 0, 1, 0)
        // under Liner at 0.5 gives (0, 0, 0.5, 0.5), whose length is about 0.707, so a caller that
        // needs a unit rotation must normalise it.
        return {Ease::Smooth(from.x, to.x, lerp, type), Ease::Smooth(from.y, to.y, lerp, type),
                Ease::Smooth(from.z, to.z, lerp, type), Ease::Smooth(from.w, to.w, lerp, type)};
    }
};

}  // namespace keel::MyTween
