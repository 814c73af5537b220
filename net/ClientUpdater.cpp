#include "net/ClientUpdater.h"

#include "engine/SceneObject.h"
#include "engine/Transform.h"

namespace keel {

void KeepHostAcrossScenes(engine::Component& updater) {
    if (updater.transform() && updater.transform()->parent())
        updater.transform()->SetParent(nullptr);
    if (updater.sceneObject()) updater.sceneObject()->DontDestroyOnLoad();
}

void DestroyUpdater(engine::Component& updater) {
    engine::Destroy(&updater);
}

}  // namespace keel
