#include "anim/TweenEx.h"

#include <variant>

#include "anim/EasyUtil.h"
#include "engine/Errors.h"
#include "engine/Handle.h"
#include "engine/RectTransform.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"

namespace keel {

using MyTween::EasyUtil;
using MyTween::TweenState;

namespace {

template <class T>
void Require(const T* target, const char* name) {
    if (!target) throw engine::ArgumentError(name, "");
}

// The eased value of a record for `duration`, from its boxed start and end read afresh, so
// SetEaseType after creation and the exchange of ping-pong loops take effect.
template <class T>
T Eased(const TweenState& s, float duration) {
    return EasyUtil::TweenSmooth(std::get<T>(s.StartState), std::get<T>(s.EndState),
                                 s.CurTime / duration, s.easeType);
}

engine::Vector3 AnchoredPosition3D(const engine::RectTransform& rt) {
    const engine::Vector2 a = rt.anchoredPosition();
    return {a.x, a.y, rt.localPosition().z};
}

void SetAnchoredPosition3D(engine::RectTransform& rt, const engine::Vector3& value) {
    rt.SetAnchoredPosition({value.x, value.y});
    engine::Vector3 local = rt.localPosition();
    if (local.z != value.z) {
        local.z = value.z;
        rt.SetLocalPosition(local);
    }
}

TweenEx::State Make(MyTween::TweenValue start, MyTween::TweenValue end, float time, bool ignore) {
    return TweenState::Create(std::move(start), std::move(end), time,
                              engine::Time::realtimeSinceStartup(), ignore);
}

}  // namespace

TweenEx::State TweenEx::DoAlpha(engine::CanvasGroup* canvasGroup, float EndState, float TweenTime,
                                bool IgnoreTimeScale) {
    Require(canvasGroup, "canvasGroup");
    auto state = Make(canvasGroup->alpha(), EndState, TweenTime, IgnoreTimeScale);
    state->SetLerp([target = engine::Handle<engine::CanvasGroup>(canvasGroup)](TweenState& s) {
        auto* t = target.get();
        if (!t) return;
        t->SetAlpha(Eased<float>(s, s.TweenTime));
    });
    return state;
}

TweenEx::State TweenEx::DoLocalScale(engine::Transform* tr, const engine::Vector3& EndState,
                                     float TweenTime, bool IgnoreTimeScale) {
    Require(tr, "tr");
    auto state = Make(tr->localScale(), EndState, TweenTime, IgnoreTimeScale);
    state->SetLerp([target = engine::Handle<engine::Transform>(tr)](TweenState& s) {
        auto* t = target.get();
        if (!t) return;
        t->SetLocalScale(Eased<engine::Vector3>(s, s.TweenTime));
    });
    return state;
}

TweenEx::State TweenEx::DoLocalMove(engine::Transform* tr, const engine::Vector3& EndState,
                                    float TweenTime, bool IgnoreTimeScale) {
    Require(tr, "tr");
    auto state = Make(tr->localPosition(), EndState, TweenTime, IgnoreTimeScale);
    // Moves keep the duration they were made with, whatever TweenTime becomes later.
    state->SetLerp([target = engine::Handle<engine::Transform>(tr), TweenTime](TweenState& s) {
        auto* t = target.get();
        if (!t) return;
        t->SetLocalPosition(Eased<engine::Vector3>(s, TweenTime));
    });
    return state;
}

TweenEx::State TweenEx::DoAnchorPostion3DMove(engine::RectTransform* tr,
                                              const engine::Vector3& EndState, float TweenTime,
                                              bool IgnoreTimeScale) {
    Require(tr, "tr");
    auto state = Make(AnchoredPosition3D(*tr), EndState, TweenTime, IgnoreTimeScale);
    state->SetLerp([target = engine::Handle<engine::RectTransform>(tr), TweenTime](TweenState& s) {
        auto* t = target.get();
        if (!t) return;
        SetAnchoredPosition3D(*t, Eased<engine::Vector3>(s, TweenTime));
    });
    return state;
}

TweenEx::State TweenEx::DoLocalMoveX(engine::Transform* tr, float EndState, float TweenTime,
                                     bool IgnoreTimeScale) {
    Require(tr, "tr");
    const engine::Vector3 p = tr->localPosition();
    return DoLocalMove(tr, {EndState, p.y, p.z}, TweenTime, IgnoreTimeScale);
}

TweenEx::State TweenEx::DoLocalMoveY(engine::Transform* tr, float EndState, float TweenTime,
                                     bool IgnoreTweenTime) {
    Require(tr, "tr");
    const engine::Vector3 p = tr->localPosition();
    return DoLocalMove(tr, {p.x, EndState, p.z}, TweenTime, IgnoreTweenTime);
}

TweenEx::State TweenEx::DoLocalRotate(engine::Transform* tr, const engine::Vector3& EndState,
                                      float TweenTime, bool IgnoreTimeScale) {
    Require(tr, "tr");
    auto state =
        Make(tr->localRotation(), engine::Quaternion::Euler(EndState), TweenTime, IgnoreTimeScale);
    state->SetLerp([target = engine::Handle<engine::Transform>(tr)](TweenState& s) {
        auto* t = target.get();
        if (!t) return;
        t->SetLocalRotation(Eased<engine::Quaternion>(s, s.TweenTime));
    });
    return state;
}

TweenEx::State TweenEx::DoLocalRotateZ(engine::Transform* tr, float EndState, float TweenTime,
                                       bool IgnoreTweenTime) {
    Require(tr, "tr");
    const engine::Vector3 euler = tr->localEulerAngles();
    return DoLocalRotate(tr, {euler.x, euler.y, EndState}, TweenTime, IgnoreTweenTime);
}

TweenEx::State TweenEx::DoFillAmount(engine::Image* image, float EndState, float TweenTime,
                                     bool IgnoreTimeScale) {
    Require(image, "image");
    auto state = Make(image->fillAmount(), EndState, TweenTime, IgnoreTimeScale);
    state->SetLerp([target = engine::Handle<engine::Image>(image)](TweenState& s) {
        auto* t = target.get();
        if (!t) return;
        t->SetFillAmount(Eased<float>(s, s.TweenTime));
    });
    return state;
}

TweenEx::State TweenEx::DoAphach(engine::Image* image, float EndState, float TweenTime,
                                 bool IgnoreTimeScale) {
    Require(image, "image");
    auto state = Make(image->color().a, EndState, TweenTime, IgnoreTimeScale);
    state->SetLerp([target = engine::Handle<engine::Image>(image)](TweenState& s) {
        auto* t = target.get();
        if (!t) return;
        engine::Color color = t->color();
        color.a = Eased<float>(s, s.TweenTime);
        t->SetColor(color);
    });
    return state;
}

}  // namespace keel
