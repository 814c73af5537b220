// A hover reveal: activeObj is shown while a pointer is over the element, hidden when it leaves
// (the last of them, when several fingers rest on it). activeObj comes from the UI template or
// from code; unset, nothing happens.
#pragma once

#include <vector>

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

private:
    std::vector<int> over;  // the pointers over the element
};

}  // namespace keel
