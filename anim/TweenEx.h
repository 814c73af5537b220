// Ready-made tweens over the tween engine: each reads one property of a UI or scene element as
// its start, tweens it to an end value and writes the eased value back every frame. A tween
// whose target is destroyed goes on running without effect until it completes or is removed.
#pragma once

#include <memory>

#include "anim/Tween.h"
#include "engine/Math.h"

namespace keel::engine {
class CanvasGroup;
class Image;
class RectTransform;
class Transform;
}  // namespace keel::engine

namespace keel {

class TweenEx {
public:
    using State = std::shared_ptr<MyTween::TweenState>;

    static State DoAlpha(engine::CanvasGroup* canvasGroup, float EndState, float TweenTime,
                         bool IgnoreTimeScale);
    static State DoLocalScale(engine::Transform* tr, const engine::Vector3& EndState,
                              float TweenTime, bool IgnoreTimeScale);
    static State DoLocalMove(engine::Transform* tr, const engine::Vector3& EndState,
                             float TweenTime, bool IgnoreTimeScale);
    static State DoAnchorPostion3DMove(engine::RectTransform* tr, const engine::Vector3& EndState,
                                       float TweenTime, bool IgnoreTimeScale);
    static State DoLocalMoveX(engine::Transform* tr, float EndState, float TweenTime,
                              bool IgnoreTimeScale);
    static State DoLocalMoveY(engine::Transform* tr, float EndState, float TweenTime,
                              bool IgnoreTweenTime);
    // The end is given as Euler angles in degrees and turned into a rotation at creation.
    static State DoLocalRotate(engine::Transform* tr, const engine::Vector3& EndState,
                               float TweenTime, bool IgnoreTimeScale);
    static State DoLocalRotateZ(engine::Transform* tr, float EndState, float TweenTime,
                                bool IgnoreTweenTime);
    static State DoFillAmount(engine::Image* image, float EndState, float TweenTime,
                              bool IgnoreTimeScale);
    // Tweens the alpha of the image's colour; red, green and blue are read afresh every frame.
    static State DoAphach(engine::Image* image, float EndState, float TweenTime,
                          bool IgnoreTimeScale);

    TweenEx() = delete;
};

}  // namespace keel
