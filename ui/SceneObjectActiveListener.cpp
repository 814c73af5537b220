/*
 * Passes its own enabling and disabling on to one stored callback. ListenActiveEvent reuses the
 * listener already on the object, so a second call replaces the first callback instead of adding
 * another.
 */
#include "ui/SceneObjectActiveListener.h"

#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/UserCallback.h"

namespace keel {

void SceneObjectActiveListener::OnEnable() {
    if (enableEvent) engine::CallUser("SceneObjectActiveListener", [this] { enableEvent(true); });
}

void SceneObjectActiveListener::OnDisable() {
    if (enableEvent) engine::CallUser("SceneObjectActiveListener", [this] { enableEvent(false); });
}

SceneObjectActiveListener* _SceneObjectActiveListener::ListenActiveEvent(
    engine::SceneObject* obj, std::function<void(bool)> active) {
    auto* listener = obj->GetComponent<SceneObjectActiveListener>();
    // The callback is set after the component is added, so an OnEnable that runs during the adding
    // finds enableEvent empty.
    if (!listener) listener = obj->AddComponent<SceneObjectActiveListener>();
    listener->ListenEnableDisableEvent(std::move(active));
    return listener;
}

SceneObjectActiveListener* _SceneObjectActiveListener::ListenActiveEvent(
    engine::Transform* obj, std::function<void(bool)> active) {
    return ListenActiveEvent(obj->sceneObject(), std::move(active));
}

}  // namespace keel
