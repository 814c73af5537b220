/*
 * Gives a UI element its own sorting canvas and raycaster, removes them again, and offers small
 * lookups and edits on UI components. Arguments are checked for null and for destroyed objects
 * before they are used.
 */
#include "util/extend/UILayers.h"

#include "engine/Errors.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRaycaster.h"

namespace keel::extend {
namespace {

engine::SceneObject* ObjectOf(engine::Transform* node) {
    if (!node || !node->alive()) throw engine::NullReferenceError("node is none");
    return node->sceneObject();
}

}  // namespace

void UILayers::OverLayer(engine::Transform* node, int order) {
    engine::SceneObject* object = ObjectOf(node);
    auto* canvas = object->GetComponent<engine::Canvas>();
    // Existing components are reused, so calling this again on the same element just changes its
    // sorting order.
    if (!canvas) canvas = object->AddComponent<engine::Canvas>();
    canvas->SetOverrideSorting(true);
    canvas->SetSortingOrder(order);
    if (!object->GetComponent<engine::UIRaycaster>()) object->AddComponent<engine::UIRaycaster>();
}

void UILayers::DisableLayer(engine::Transform* node) {
    engine::SceneObject* object = ObjectOf(node);
    auto* canvas = object->GetComponent<engine::Canvas>();
    if (!canvas) throw engine::NullReferenceError("\"" + object->name() + "\" has no canvas");
    if (auto* caster = object->GetComponent<engine::UIRaycaster>()) engine::Destroy(caster);
    engine::Destroy(canvas);
}

engine::RectTransform* UILayers::RectTransform(engine::Component* node) {
    // The order matters: each test relies on the one before it, and the object is dereferenced
    // only after all three pass.
    if (!node || !node->alive() || !node->sceneObject()) return nullptr;
    return node->sceneObject()->rectTransform();
}

void UILayers::Alpha(engine::Text* text, float a) {
    if (!text || !text->alive()) throw engine::NullReferenceError("text is none");
    // The colour is a local copy, so the new alpha reaches the text only through SetColor.
    engine::Color c = text->color();
    c.a = a;
    text->SetColor(c);
}

}  // namespace keel::extend
