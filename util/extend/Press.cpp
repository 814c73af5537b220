/*
 * Finds the BtnPress on the object behind a transform, or adds one, then hands it the callback and
 * the gap, so repeated calls on one element reuse a single component.
 */
#include "util/extend/Press.h"

#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "ui/BtnPress.h"

namespace keel::extend {

BtnPress* Press::OnPress(engine::Transform* obj, std::function<void()> call, int gap) {
    engine::SceneObject* object = obj->sceneObject();
    auto* button = object->GetComponent<BtnPress>();
    if (!button) button = object->AddComponent<BtnPress>();
    button->OnPressStart(std::move(call), gap);
    return button;
}

}  // namespace keel::extend
