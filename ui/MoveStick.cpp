/*
 * Polls touch 0 each frame and steps through three states kept in lastTouch and drag: idle,
 * pressed inside the parent area, and dragging. A frame moves on by one state at most, so the knob
 * first follows the finger in the frame after the drag began. No touches at all leads back to
 * idle. Awake() must run before Start(), which reads selfRect for the stick's width.
 */
#include "ui/MoveStick.h"

#include "engine/Input.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/camera/Camera.h"
#include "engine/ui/Image.h"
#include "engine/ui/UIRectGeometry.h"

namespace keel {

using engine::Vector2;
using engine::Vector3;

void MoveStick::Awake() {
    selfRect = sceneObject()->rectTransform();
    auto* parent = transform()->parent();
    parentRect = parent ? parent->sceneObject()->rectTransform() : nullptr;
}

void MoveStick::Start() {
    if (!center && transform()->childCount() > 0) {
        center = transform()->GetChild(0)->sceneObject()->rectTransform();
    }
    knobTransform = center;
    SetUpStick(selfRect ? selfRect->rect().width : 0);
    selfImg = sceneObject()->GetComponent<engine::Image>();
    if (center) centerImg = center->sceneObject()->GetComponent<engine::Image>();
}

void MoveStick::SetAlpha(bool a) {
    // With endFade off the images are never switched, neither hidden nor shown.
    if (!endFade) return;
    if (selfImg) selfImg->SetEnabled(a);
    if (centerImg) centerImg->SetEnabled(a);
}

Vector2 MoveStick::ScreenPosToLocalPos(const engine::RectTransform* rt, const Vector2& pos) const {
    Vector2 local;
    if (rt) {
        engine::UIRectGeometry::ScreenPointToLocalPointInRectangle(
            rt, pos, worldCamera ? engine::Camera::main() : nullptr, local);
    }
    return local;
}

bool MoveStick::InRectRange(const Vector2& screenPos) const {
    return parentRect &&
           engine::UIRectGeometry::RectangleContainsScreenPoint(
               parentRect.get(), screenPos, worldCamera ? engine::Camera::main() : nullptr);
}

bool MoveStick::SetCirclePosition(const Vector2& screenPos) {
    if (!InRectRange(screenPos) || !selfRect) return false;
    const Vector2 local = ScreenPosToLocalPos(parentRect.get(), screenPos);
    selfRect->SetLocalPosition(Vector3(local.x, local.y, selfRect->localPosition().z));
    return true;
}

void MoveStick::SetCenter(const Vector2& screenPos) {
    if (!center) return;
    center->SetAnchoredPosition(ScreenPosToLocalPos(selfRect, screenPos));
    FlashPosition(center.get());
}

void MoveStick::Update() {
    if (!open) return;
    if (engine::Input::touchCount() == 0) {
        // Only a real drag reports its end; a tap that never moved far enough just clears the
        // flags.
        const bool ended = lastTouch && drag;
        lastTouch = drag = false;
        if (ended) {
            if (center) center->SetLocalPosition(Vector3::zero);
            if (!Notify("MoveStick onEndDrag", onEndDrag)) return;
            SetAlpha(false);
        }
        return;
    }
    const Vector2 p = engine::Input::GetTouch(0).position;
    if (!lastTouch) {
        // Tested again each frame until it holds, so a finger that slides in from outside counts
        // as pressed where it is first seen inside.
        if (InRectRange(p)) {
            lastClickPosition = Vector3(p.x, p.y, 0);
            lastTouch = true;
        }
        return;
    }
    if (drag) {
        SetCenter(p);
        if (dragEvent) dragEvent();
        return;
    }
    // Measured from the press point, not from the last frame, so slow movement adds up until it
    // reaches deltaMin.
    if (Vector3::Distance(lastClickPosition, Vector3(p.x, p.y, 0)) >= deltaMin) {
        // The result is ignored: if the finger has left the area by now, the base stays where it
        // was and the drag still begins.
        SetCirclePosition(p);
        drag = true;
        SetAlpha(true);
        Notify("MoveStick onBeginDrag", onBeginDrag);
    }
}

}  // namespace keel
