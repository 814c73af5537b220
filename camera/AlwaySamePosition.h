// Keeps its object on a target's position, every frame; with NoTargetWithCamera and no target
// given, the main camera is the target.
#pragma once

#include "engine/Component.h"
#include "engine/Handle.h"
#include "engine/Transform.h"

namespace keel {

class AlwaySamePosition : public engine::Component {
public:
    engine::Handle<engine::Transform> target;
    bool NoTargetWithCamera = false;

    // Picks the camera before the first frame, so fields set right after adding count.
    void Start() override;
    void Update() override;
};

}  // namespace keel
