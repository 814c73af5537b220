// A hover reveal: activeObj is shown while the pointer is over the element, hidden when it leaves.
// activeObj comes from the UI template or from code; unset, nothing happens.
#pragma once

#include "engine/Component.h"
#include "engine/Handle.h"

namespace keel::engine {
class SceneObject;
}

namespace keel {

class OnHoldEvent : public engine::Component {
public:
    engine::Handle<engine::SceneObject> activeObj;  // a destroyed one counts as unset

    void Awake() override;
};

}  // namespace keel
