/*
 * Looks up the clip player on its own object at start and hands it the clip.
 */
#include "anim/ClipComponents.h"

#include "engine/SceneObject.h"
#include "engine/clip/ClipPlayer.h"

namespace keel {

void ShowPlay::Start() {
    auto* player = sceneObject()->GetComponent<engine::ClipPlayer>();
    if (player && clip) player->Play(clip);
}

}  // namespace keel
