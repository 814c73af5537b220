// Tells the game when its object is activated (true) or deactivated (false): the listener's own
// enable and disable. _SceneObjectActiveListener attaches one and sets its callback.
#pragma once

#include <functional>

#include "engine/Component.h"

namespace keel::engine {
class SceneObject;
class Transform;
}  // namespace keel::engine

namespace keel {

class SceneObjectActiveListener : public engine::Component {
public:
    void ListenEnableDisableEvent(std::function<void(bool)> a) { enableEvent = std::move(a); }

    void OnEnable() override;
    void OnDisable() override;

private:
    std::function<void(bool)> enableEvent;
};

struct _SceneObjectActiveListener {
    _SceneObjectActiveListener() = delete;
    // The object's listener (added when it has none) now reports to `active` only. A listener
    // added by this call does not report the object's present state.
    static SceneObjectActiveListener* ListenActiveEvent(engine::SceneObject* obj,
                                                        std::function<void(bool)> active);
    static SceneObjectActiveListener* ListenActiveEvent(engine::Transform* obj,
                                                        std::function<void(bool)> active);
};

}  // namespace keel
