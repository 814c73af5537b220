#include "ui/BtnPress.h"

#include "engine/Handle.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/UserCallback.h"
#include "engine/tween/Tweener.h"
#include "engine/ui/PointerEventData.h"
#include "util/UtilsExtend.h"

namespace keel {
namespace {

int PointerIdOf(engine::UIEventData& data) {
    const engine::PointerEventData* pointer = data.pointer();
    return pointer ? pointer->pointerId : -1;
}

}  // namespace

using engine::UIEventType;

void BtnPress::Awake() {
    oldScale = transform()->localScale();
    RegisterHandlers();
}

void BtnPress::RegisterHandlers() {
    // The bindings live on the element's trigger, which outlives this component when a game
    // removes it from a button it keeps; a callback runs from a copy, so it may destroy the button.
    // While held, only the pointer that pressed it ends the hold.
    const engine::Handle<BtnPress> self(this);
    UtilsExtend::OnEvent(transform(), UIEventType::PointerDown, [self](engine::UIEventData& data) {
        if (!self || !self->Concerns(data)) return;
        self->onpree = true;
        self->pressPointer = PointerIdOf(data);
        if (const auto callback = self->down) engine::CallUser("BtnPress down", callback);
    });
    UtilsExtend::OnEvent(transform(), UIEventType::PointerUp, [self](engine::UIEventData& data) {
        if (!self || !self->Concerns(data)) return;
        self->onpree = false;
        if (const auto callback = self->up) engine::CallUser("BtnPress up", callback);
    });
    UtilsExtend::OnEvent(transform(), UIEventType::Drop, [self](engine::UIEventData& data) {
        if (self && self->Concerns(data)) self->onpree = false;
    });
}

bool BtnPress::Concerns(engine::UIEventData& data) const {
    return !onpree || PointerIdOf(data) == pressPointer;
}

void BtnPress::OnPressStart(std::function<void()> action, int64_t gap) {
    press = std::move(action);
    gapMills = gap;
}

void BtnPress::ResetEvent() {
    onpree = false;
    // This drops the three press handlers too, so RegisterHandlers must follow.
    UtilsExtend::EventCancel(transform(), false);
    RegisterHandlers();
}

void BtnPress::Update() {
    if (!onpree) return;
    const int64_t now = UtilsExtend::CurTimeOfMills();
    // The gap must be exceeded: with gapMills 100, a frame 100 ms after the last repeat waits and
    // one at 101 ms repeats. `last` outlives the hold, so quick presses cannot beat the gap.
    if (now - last <= gapMills) return;
    last = now;
    const engine::Handle<engine::Transform> element(transform());
    const engine::Vector3 scale = oldScale;
    // The punch lasts half the gap, 0.1 s for 200 ms, so it is due to end before the next repeat.
    engine::Tweens::PunchScale(transform(), oldScale * 0.1f, static_cast<float>(gapMills) / 2000)
        ->OnComplete([element, scale] {
            if (element) element->SetLocalScale(scale);
        });
    // Comes last, because the action may destroy this component.
    if (const auto action = press) engine::CallUser("BtnPress press", action);
}

}  // namespace keel
