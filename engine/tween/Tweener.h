// The engine's tween package: tweens that move a value from its current state to an end value
// over a duration, with an ease, loops (a count or endless; restart or back-and-forth), play and
// pause, kill, a target object (the tween dies with it) and update and completion callbacks.
// A hidden runner advances every tween once per frame, on the engine's scaled frame time unless
// a tween ignores the time scale.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>

#include "engine/Handle.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace keel::engine {

class Transform;

enum class TweenEase { Linear, InSine, OutSine, InOutSine, InQuad, OutQuad, InOutQuad };
// The ease a tween has unless told otherwise.
constexpr TweenEase kDefaultTweenEase = TweenEase::OutQuad;
// Eased progress for a fraction 0..1 of a cycle.
float EvaluateTweenEase(TweenEase ease, float t);

enum class TweenLoop {
    Restart,  // every cycle runs from the start value to the end value
    Yoyo,     // cycles run forward and back in turn
};

class Tweener {
public:
    virtual ~Tweener() = default;
    Tweener(const Tweener&) = delete;
    Tweener& operator=(const Tweener&) = delete;

    // `loops` cycles in all (-1: endless; 0 and 1 run once).
    Tweener& SetLoops(int loops, TweenLoop kind = TweenLoop::Restart);
    Tweener& SetEase(TweenEase ease);
    // The tween is killed (without completion) once `target` is destroyed; Tweens::Kill finds
    // tweens by target.
    Tweener& SetTarget(const Object* target);
    // Real time instead of scaled frame time.
    Tweener& SetIgnoreTimeScale(bool ignore);
    Tweener& OnUpdate(std::function<void()> action);
    Tweener& OnComplete(std::function<void()> action);
    Tweener& OnKill(std::function<void()> action);

    Tweener& Play();
    Tweener& Pause();
    // Ends the tween; with `complete` it first jumps to its end and runs the completion callback.
    void Kill(bool complete = false);

    // Not yet completed or killed.
    bool isActive() const { return active; }
    bool isPlaying() const { return active && playing; }
    bool isComplete() const { return completed; }
    float duration() const { return cycleDuration; }
    // Time into the current cycle.
    float elapsed() const { return cycleTime; }
    int completedLoops() const { return loopsDone; }
    int loops() const { return loopCount; }
    TweenLoop loopType() const { return loopKind; }
    TweenEase ease() const { return easeKind; }
    const Object* target() const { return targetObject; }

protected:
    explicit Tweener(float duration);
    // Writes the value for eased progress `eased` (0 at the start value, 1 at the end value).
    // Yoyo cycles run backwards, so a back-and-forth loop retraces the eased path.
    virtual void Apply(float eased) = 0;

private:
    friend class TweenRunner;
    // Advances by `dt` of the tween's clock; false once the tween has ended.
    bool Advance(float scaledDt, float unscaledDt);
    void ApplyAt(float cycleFraction);
    void Finish();

    float cycleDuration;
    float cycleTime = 0;
    int loopCount = 1;
    int loopsDone = 0;
    TweenLoop loopKind = TweenLoop::Restart;
    TweenEase easeKind = kDefaultTweenEase;
    bool ignoreTimeScale = false;
    bool playing = true;
    bool active = true;
    bool completed = false;
    bool hasTarget = false;
    const Object* targetObject = nullptr;
    std::shared_ptr<bool> targetLife;
    std::function<void()> updated;
    std::function<void()> completedCall;
    std::function<void()> killed;
};

namespace detail {

template <class T>
T TweenLerp(const T& a, const T& b, float t) {
    if constexpr (std::is_integral_v<T>) {
        return static_cast<T>(std::llround(static_cast<double>(a) +
                                           (static_cast<double>(b) - static_cast<double>(a)) * t));
    } else if constexpr (std::is_floating_point_v<T>) {
        return a + (b - a) * static_cast<T>(t);
    } else if constexpr (std::is_same_v<T, Color>) {
        return Color(a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
                     a.a + (b.a - a.a) * t);
    } else {
        return a + (b - a) * t;
    }
}

// A value tween from a getter's value at creation to an end value, written through a setter.
template <class T>
class ValueTweener final : public Tweener {
public:
    ValueTweener(T start, std::function<void(T)> setter, T end, float duration)
        : Tweener(duration), from(start), to(end), write(std::move(setter)) {}
    const T& startValue() const { return from; }
    const T& endValue() const { return to; }

private:
    void Apply(float eased) override {
        if (write) write(TweenLerp(from, to, eased));
    }
    T from, to;
    std::function<void(T)> write;
};

}  // namespace detail

class Tweens {
public:
    // Tweens from getter() (read now) to `end` over `duration` seconds and plays at once.
    template <class T>
    static std::shared_ptr<Tweener> To(const std::function<T()>& getter,
                                       std::function<void(T)> setter, T end, float duration) {
        auto tween = std::make_shared<detail::ValueTweener<T>>(getter ? getter() : T{},
                                                               std::move(setter), end, duration);
        Register(tween);
        return tween;
    }
    // Moves a transform's local position along one axis (the other two are left alone).
    static std::shared_ptr<Tweener> LocalMoveX(Transform* transform, float end, float duration,
                                               bool snapping = false);
    static std::shared_ptr<Tweener> LocalMoveY(Transform* transform, float end, float duration,
                                               bool snapping = false);
    static std::shared_ptr<Tweener> LocalMoveZ(Transform* transform, float end, float duration,
                                               bool snapping = false);
    // Shakes the local scale by `punch` and settles back: `vibrato` waves over the duration,
    // the swings back past the start reaching `elasticity` (0..1) of the swings forward.
    static std::shared_ptr<Tweener> PunchScale(Transform* transform, const Vector3& punch,
                                               float duration, int vibrato = 10,
                                               float elasticity = 1);

    // Kills every tween whose target is `target`; returns how many.
    static int Kill(const Object* target, bool complete = false);
    static int KillAll(bool complete = false);
    // Tweens alive in the runner (playing or paused).
    static int ActiveCount();

private:
    static void Register(std::shared_ptr<Tweener> tween);
};

}  // namespace keel::engine
