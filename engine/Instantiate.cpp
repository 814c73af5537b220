/*
 * Copies a scene object with its components and children in two passes. The first walks the tree,
 * builds the copy with its top inactive and records which copy stands for which original. The
 * second lets each copied component remap its references through that record, and only then is the
 * top activated, if the original was active itself.
 */
#include "engine/Instantiate.h"

#include <vector>

#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"

namespace keel::engine {
namespace {

// For two rect transforms the anchored position is set last, after the anchors, pivot and size.
// Only z is taken from the original's local position. Any other pair copies the whole local
// position.
void CopyPlacement(const Transform& from, Transform& to) {
    auto* rectFrom = dynamic_cast<const RectTransform*>(&from);
    auto* rectTo = dynamic_cast<RectTransform*>(&to);
    if (rectFrom && rectTo) {
        rectTo->SetAnchorMin(rectFrom->anchorMin());
        rectTo->SetAnchorMax(rectFrom->anchorMax());
        rectTo->SetPivot(rectFrom->pivot());
        rectTo->SetSizeDelta(rectFrom->sizeDelta());
        Vector3 local = rectTo->localPosition();
        local.z = rectFrom->localPosition().z;
        rectTo->SetLocalPosition(local);
        rectTo->SetAnchoredPosition(rectFrom->anchoredPosition());
    } else {
        to.SetLocalPosition(from.localPosition());
    }
    to.SetLocalRotation(from.localRotation());
    to.SetLocalScale(from.localScale());
}

// Copies `original` below `parent`, asleep (inactive) when it is the top of the copy; records
// every copy in `map` and `made` so references can be remapped before anything wakes.
SceneObject* CopyTree(const SceneObject& original, Transform* parent, bool top, CloneMap& map,
                      std::vector<Component*>& made) {
    const bool ui = original.rectTransform() != nullptr;
    SceneObject* copy = ui ? SceneObject::CreateUI(original.name(), parent)
                           : SceneObject::Create(original.name(), parent);
    if (top || !original.activeSelf()) copy->SetActive(false);
    copy->SetLayer(original.layer());
    copy->SetTag(original.tag());
    CopyPlacement(*original.transform(), *copy->transform());
    map.Add(&original, copy);
    map.Add(original.transform(), copy->transform());
    for (auto& component : original.allComponents()) {
        // The new object already has its transform, which was mapped above; destroyed components
        // are left out.
        if (component.get() == original.transform() || !component->alive()) continue;
        std::unique_ptr<Component> clone = component->Clone();
        if (!clone) {
            LogWarning("Instantiate: a component of \"" + original.name() +
                       "\" cannot be copied; the copy goes without it");
            continue;
        }
        // The copy takes ownership, so the raw pointer is kept for the map and the remapping pass.
        Component* raw = copy->AddComponent(std::move(clone));
        map.Add(component.get(), raw);
        made.push_back(raw);
    }
    for (auto& child : original.childObjects()) {
        if (child->alive()) CopyTree(*child, copy->transform(), false, map, made);
    }
    return copy;
}

}  // namespace

// A null or destroyed original throws ArgumentError; a null parent is allowed and counts as scale
// one.
SceneObject* Instantiate(const SceneObject* original, Transform* parent, bool worldPositionStays) {
    if (!original || !original->alive()) throw ArgumentError("original");
    CloneMap map;
    std::vector<Component*> made;
    SceneObject* copy = CopyTree(*original, parent, true, map, made);
    // Without this step the copy keeps the original's local placement, now relative to the new
    // parent.
    if (worldPositionStays) {
        const Transform* from = original->transform();
        copy->transform()->SetPosition(from->position());
        copy->transform()->SetRotation(from->rotation());
        const Vector3 parentScale = parent ? parent->lossyScale() : Vector3::one;
        const Vector3 world = from->lossyScale();
        // A parent scale of zero on an axis gives a local scale of 0 instead of a division by
        // zero. Otherwise a world scale of 2 under a parent scale of 4 gives 0.5.
        auto safe = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
        copy->transform()->SetLocalScale({safe(world.x, parentScale.x),
                                          safe(world.y, parentScale.y),
                                          safe(world.z, parentScale.z)});
    }
    // Runs after the whole tree is copied, because a component may refer to an object that is
    // copied later than itself.
    for (Component* c : made)
        c->RemapReferences(map);
    if (original->activeSelf()) copy->SetActive(true);
    return copy;
}

}  // namespace keel::engine
