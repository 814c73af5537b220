/*
 * Starts tweens that each drive one property of a UI or scene element. A call checks its target,
 * reads the property's present value and hands start and end to a new tween record, which joins
 * the manager's list at once. The lerp set on that record does the rest: when the manager advances
 * the record, CurTime moves on and the lerp eases between the boxed ends and writes the result.
 * The single-axis calls fill in the other axes and pass on to the whole-vector ones. Nothing is
 * stored here; the record carries all the state.
 */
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

// Runs before the target is read or a record is made, so a null target throws without leaving a
// record in the manager.
template <class T>
void Require(const T* target, const char* name) {
    if (!target) throw engine::ArgumentError(name, "");
}

// The eased value of a record for `duration`, from its boxed start and end read afresh, so
// SetEaseType after creation and the exchange of ping-pong loops take effect.
template <class T>
T Eased(const TweenState& s, float duration) {
    // T must be the type both ends were boxed with, or std::get throws. The ratio is not clamped
    // here: Advance runs the lerp before it tests for the end, so a 0.5 s tween at CurTime 0.52
    // passes 1.04.
    return EasyUtil::TweenSmooth(std::get<T>(s.StartState), std::get<T>(s.EndState),
                                 s.CurTime / duration, s.easeType);
}

engine::Vector3 AnchoredPosition3D(const engine::RectTransform& rt) {
    const engine::Vector2 a = rt.anchoredPosition();
    return {a.x, a.y, rt.localPosition().z};
}

void SetAnchoredPosition3D(engine::RectTransform& rt, const engine::Vector3& value) {
    rt.SetAnchoredPosition({value.x, value.y});
    // Read after the anchored write, because that write can move local x and y; an earlier copy
    // would put the old ones back.
    engine::Vector3 local = rt.localPosition();
    if (local.z != value.z) {
        local.z = value.z;
        rt.SetLocalPosition(local);
    }
}

TweenEx::State Make(MyTween::TweenValue start, MyTween::TweenValue end, float time, bool ignore) {
    // The start time must come from the clock Advance reads when time scale is ignored, where
    // CurTime is real time minus StartTime.
    return TweenState::Create(std::move(start), std::move(end), time,
                              engine::Time::realtimeSinceStartup(), ignore);
}

// Sets the record's lerp to `write(target, record)` for as long as the target lives; returns the
// record.
template <class Target, class Write>
TweenEx::State WriteWhileAlive(Target* target, TweenEx::State state, Write write) {
    // The manager owns the record, which can outlive the target, so the lambda holds a handle and
    // asks it for the pointer at each call. A later SetLerp on the returned record replaces this
    // write.
    state->SetLerp([handle = engine::Handle<Target>(target), write](TweenState& s) {
        if (Target* t = handle.get()) write(*t, s);
    });
    return state;
}

}  // namespace

TweenEx::State TweenEx::DoAlpha(engine::CanvasGroup* canvasGroup, float EndState, float TweenTime,
                                bool IgnoreTimeScale) {
    Require(canvasGroup, "canvasGroup");
    // The fade divides by the record's current TweenTime, unlike the moves, so a duration changed
    // later alters its pace as well as its end.
    return WriteWhileAlive(
        canvasGroup, Make(canvasGroup->alpha(), EndState, TweenTime, IgnoreTimeScale),
        [](engine::CanvasGroup& t, TweenState& s) { t.SetAlpha(Eased<float>(s, s.TweenTime)); });
}

TweenEx::State TweenEx::DoLocalScale(engine::Transform* tr, const engine::Vector3& EndState,
                                     float TweenTime, bool IgnoreTimeScale) {
    Require(tr, "tr");
    return WriteWhileAlive(tr, Make(tr->localScale(), EndState, TweenTime, IgnoreTimeScale),
                           [](engine::Transform& t, TweenState& s) {
                               t.SetLocalScale(Eased<engine::Vector3>(s, s.TweenTime));
                           });
}

TweenEx::State TweenEx::DoLocalMove(engine::Transform* tr, const engine::Vector3& EndState,
                                    float TweenTime, bool IgnoreTimeScale) {
    Require(tr, "tr");
    // Moves keep the duration they were made with, whatever TweenTime becomes later.
    return WriteWhileAlive(tr, Make(tr->localPosition(), EndState, TweenTime, IgnoreTimeScale),
                           [TweenTime](engine::Transform& t, TweenState& s) {
                               // Only the easing uses the captured duration; Advance still ends
                               // the cycle by the record's TweenTime. If that is raised from 1 to
                               // 2, the ratio is 1 after one second and about 2 at the end.
                               t.SetLocalPosition(Eased<engine::Vector3>(s, TweenTime));
                           });
}

TweenEx::State TweenEx::DoAnchorPostion3DMove(engine::RectTransform* tr,
                                              const engine::Vector3& EndState, float TweenTime,
                                              bool IgnoreTimeScale) {
    Require(tr, "tr");
    return WriteWhileAlive(tr, Make(AnchoredPosition3D(*tr), EndState, TweenTime, IgnoreTimeScale),
                           [TweenTime](engine::RectTransform& t, TweenState& s) {
                               SetAnchoredPosition3D(t, Eased<engine::Vector3>(s, TweenTime));
                           });
}

TweenEx::State TweenEx::DoLocalMoveX(engine::Transform* tr, float EndState, float TweenTime,
                                     bool IgnoreTimeScale) {
    Require(tr, "tr");
    const engine::Vector3 p = tr->localPosition();
    // y and z get equal start and end values: from (1, 2, 3) with an end of 5, the end is (5, 2,
    // 3).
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
    // Both ends are boxed as quaternions, so orientations are blended, not angles: 360 degrees
    // about one axis is the same orientation as 0.
    return WriteWhileAlive(
        tr,
        Make(tr->localRotation(), engine::Quaternion::Euler(EndState), TweenTime, IgnoreTimeScale),
        [](engine::Transform& t, TweenState& s) {
            t.SetLocalRotation(Eased<engine::Quaternion>(s, s.TweenTime));
        });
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
    return WriteWhileAlive(
        image, Make(image->fillAmount(), EndState, TweenTime, IgnoreTimeScale),
        [](engine::Image& t, TweenState& s) { t.SetFillAmount(Eased<float>(s, s.TweenTime)); });
}

TweenEx::State TweenEx::DoAphach(engine::Image* image, float EndState, float TweenTime,
                                 bool IgnoreTimeScale) {
    Require(image, "image");
    return WriteWhileAlive(image, Make(image->color().a, EndState, TweenTime, IgnoreTimeScale),
                           [](engine::Image& t, TweenState& s) {
                               engine::Color color = t.color();
                               color.a = Eased<float>(s, s.TweenTime);
                               t.SetColor(color);
                           });
}

}  // namespace keel
