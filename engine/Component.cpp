/*
 * Ties a component to the scene object that owns it, keeps its enabled state in step with the
 * hooks, and passes task calls on to the current Engine. Without an owner, transform() gives null
 * and name() an empty string.
 */
#include "engine/Component.h"

#include "engine/Assert.h"
#include "engine/Engine.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/UserCallback.h"
#include "engine/detail/EngineImpl.h"

namespace keel::engine {

Component::~Component() = default;

Transform* Component::transform() const {
    return owner ? owner->transform() : nullptr;
}

const std::string& Component::name() const {
    static const std::string none;
    return owner ? owner->name() : none;
}

void Component::SetEnabled(bool value) {
    if (enabledFlag == value) return;
    enabledFlag = value;
    MarkUILayoutChanged(owner);
    if (!owner || destroying || !awoken || !owner->activeInHierarchy()) return;
    // enabledNotified pairs the hooks, so OnDisable follows only a delivered OnEnable. It changes
    // before the call, so a hook that itself calls SetEnabled meets the new state.
    if (value && !enabledNotified) {
        enabledNotified = true;
        CallUser("exception in OnEnable", [this] { OnEnable(); });
    } else if (!value && enabledNotified) {
        enabledNotified = false;
        CallUser("exception in OnDisable", [this] { OnDisable(); });
    }
}

bool Component::isActiveAndEnabled() const {
    return enabledFlag && !destroying && owner && owner->activeInHierarchy();
}

TaskId Component::StartTask(FrameTask task) {
    KEEL_ASSERT_MAIN_THREAD();
    return Engine::Current().StartTask(std::move(task), this);
}

void Component::StopTask(TaskId id) {
    Engine::Current().StopTask(id);
}

void Component::StopAllTasks() {
    Engine::Current().StopTasksOf(this);
}

}  // namespace keel::engine
