// Motion effects that run by themselves once placed on an object: `Floating` bobs it back and
// forth, `PunchScale` pulses its scale (both on the engine's tween package), `Rolling` spins it,
// `Shrink` fades its image out and in, and `FadeShow` plays a sprite clip that jumps to a random
// screen position after every cycle.
#pragma once

#include <memory>

#include "anim/SrcAnimator.h"
#include "engine/Component.h"
#include "engine/Handle.h"
#include "engine/tween/Tweener.h"

namespace keel::engine {
class Image;
}

namespace keel {

class Floating : public engine::Component {
public:
    bool x = false;
    bool y = false;
    bool z = false;
    float gap = 10;  // distance added to the start
    float time = 1;  // base duration of one swing in seconds
    std::shared_ptr<engine::Tweener> ax, ay, az;

    void Start() override;
    void OnEnable() override;
    void OnDisable() override;
};

class PunchScale : public engine::Component {
public:
    float speed = 1;  // duration of one punch in seconds
    std::shared_ptr<engine::Tweener> punch;

    void Awake() override;
};

class Rolling : public engine::Component {
public:
    float perAngle = 0;
    bool x = false;
    bool y = false;
    bool z = false;

    void LateUpdate() override;
};

class Shrink : public engine::Component {
public:
    engine::Handle<engine::Image> img;
    float perUpdateAlpha = 0.01f;
    bool revert = false;  // fading out

    void Awake() override;
    void Update() override;
};

class FadeShow : public engine::Component {
public:
    engine::Handle<SrcAnimator> anima;

    void Awake() override;
    void SetClips(const SpriteArray& sprites);

private:
    void Relocate();
};

}  // namespace keel
