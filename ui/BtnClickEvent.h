// A click guard: a click disables the button for its punch feedback (0.05 s), then enables it
// again and opens (ClickOpen) or closes the objects of Object. Object and ClickOpen (true unless
// set) come from the UI template or from code.
#pragma once

#include <vector>

#include "engine/Component.h"
#include "engine/Handle.h"
#include "engine/Math.h"

namespace keel::engine {
class Button;
class SceneObject;
}  // namespace keel::engine

namespace keel {

class BtnClickEvent : public engine::Component {
public:
    std::vector<engine::Handle<engine::SceneObject>> Object;  // destroyed ones are skipped
    bool ClickOpen = true;

    void Awake() override;
    void OnDestroy() override;

private:
    void OnClick();

    engine::Handle<engine::Button> button;
    engine::Vector3 scale;
    uint64_t clickId = 0;
};

}  // namespace keel
