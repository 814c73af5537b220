// Small components around the animation-clip player: `ShowPlay` plays one clip when it starts,
// `AnimationCollection` holds a character's named clips and `ObjRefence` its attachment points.
#pragma once

#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/Handle.h"
#include "engine/Transform.h"
#include "engine/clip/AnimationClip.h"

namespace keel {

using ClipRef = std::shared_ptr<engine::AnimationClip>;

class ShowPlay : public engine::Component {
public:
    ClipRef clip;

    // Before the first frame: plays `clip` through the object's clip player, if it has both.
    void Start() override;
};

class AnimationCollection : public engine::Component {
public:
    ClipRef walk;
    ClipRef run;
    ClipRef idle;
    ClipRef atk;
    ClipRef magic;
    ClipRef archer;
    ClipRef hit;
    ClipRef dead;
    ClipRef fly;
    ClipRef flyIdle;
    std::vector<ClipRef> skills;
};

class ObjRefence : public engine::Component {
public:
    engine::Handle<engine::Transform> weaponLocal;
    engine::Handle<engine::Transform> shieldLocal;
    engine::Handle<engine::Transform> backLocal;
};

}  // namespace keel
