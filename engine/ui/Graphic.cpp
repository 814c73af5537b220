/*
 * Implements the rect lookup that UI elements share and the image setters for fill and native
 * size.
 */
#include "engine/ui/Graphic.h"

#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/ui/Image.h"

namespace keel::engine {

RectTransform* Graphic::rectTransform() const {
    return sceneObject() ? sceneObject()->rectTransform() : nullptr;
}

void Image::SetFillAmount(float value) {
    fill = Mathf::Clamp01(value);
    SetVerticesDirty();
}

void Image::SetNativeSize() {
    RectTransform* rect = rectTransform();
    if (!shown || !rect) return;
    // Equal anchors span nothing, so the size delta set next is the whole size.
    rect->SetAnchorMax(rect->anchorMin());
    rect->SetSizeDelta(shown->rect().size());
}

}  // namespace keel::engine
