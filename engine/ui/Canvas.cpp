#include "engine/ui/Canvas.h"

#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"

namespace keel::engine {

void Canvas::SetRenderMode(RenderMode value) {
    mode = value;
    FitScreen();
}

bool Canvas::isRootCanvas() const {
    for (SceneObject* p = sceneObject()->parentObject(); p; p = p->parentObject()) {
        if (p->GetComponent<Canvas>()) return false;
    }
    return true;
}

void Canvas::FitScreen() {
    RectTransform* rect = sceneObject() ? sceneObject()->rectTransform() : nullptr;
    if (!rect || mode == RenderMode::WorldSpace || !isRootCanvas()) return;
    const Vector2 screen(static_cast<float>(Screen::width()), static_cast<float>(Screen::height()));
    rect->SetAnchorMin(Vector2::zero);
    rect->SetAnchorMax(Vector2::zero);
    rect->SetPivot(Vector2(0.5f, 0.5f));
    rect->SetSizeDelta(screen);
    rect->SetAnchoredPosition(screen * 0.5f);
}

}  // namespace keel::engine
