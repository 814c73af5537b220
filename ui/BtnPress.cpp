#include "ui/BtnPress.h"

#include "engine/Handle.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/UserCallback.h"
#include "engine/tween/Tweener.h"
#include "util/UtilsExtend.h"

namespace keel {

using engine::UIEventType;

void BtnPress::Awake() {
    oldScale = transform()->localScale();
    RegisterHandlers();
}

void BtnPress::RegisterHandlers() {
    UtilsExtend::OnEvent(transform(), UIEventType::PointerDown, [this](engine::UIEventData&) {
        onpree = true;
        if (down) engine::CallUser("BtnPress down", down);
    });
    UtilsExtend::OnEvent(transform(), UIEventType::PointerUp, [this](engine::UIEventData&) {
        onpree = false;
        if (up) engine::CallUser("BtnPress up", up);
    });
    UtilsExtend::OnEvent(transform(), UIEventType::Drop,
                         [this](engine::UIEventData&) { onpree = false; });
}

void BtnPress::OnPressStart(std::function<void()> action, int64_t gap) {
    press = std::move(action);
    gapMills = gap;
}

void BtnPress::ResetEvent() {
    onpree = false;
    UtilsExtend::EventCancel(transform(), false);
    RegisterHandlers();
}

void BtnPress::Update() {
    if (!onpree) return;
    const int64_t now = UtilsExtend::CurTimeOfMills();
    if (now - last <= gapMills) return;
    last = now;
    const engine::Handle<engine::Transform> element(transform());
    const engine::Vector3 scale = oldScale;
    engine::Tweens::PunchScale(transform(), oldScale * 0.1f, static_cast<float>(gapMills) / 2000)
        ->OnComplete([element, scale] {
            if (element) element->SetLocalScale(scale);
        });
    if (press) engine::CallUser("BtnPress press", press);
}

}  // namespace keel
