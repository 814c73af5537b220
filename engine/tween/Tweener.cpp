/*
 * Advances tweens once a frame and calls user code as they move, loop and end. One runner
 * component, made when the first tween is registered, holds them in a list. Its update passes
 * frame time to each tween, which turns it into a fraction of the cycle, eases that and applies
 * the result. An ended tween only turns inactive at first; the list is compacted once no loop is
 * walking it, because callbacks may add tweens, kill them or destroy the runner.
 */
#include "engine/tween/Tweener.h"

#include <algorithm>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "engine/Assert.h"
#include "engine/Component.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/UserCallback.h"

namespace keel::engine {

float EvaluateTweenEase(TweenEase ease, float t) {
    constexpr float pi = std::numbers::pi_v<float>;
    switch (ease) {
        case TweenEase::Linear:
            return t;
        case TweenEase::InSine:
            return 1.0f - std::cos(t * pi / 2.0f);
        case TweenEase::OutSine:
            return std::sin(t * pi / 2.0f);
        case TweenEase::InOutSine:
            return -(std::cos(pi * t) - 1.0f) / 2.0f;
        case TweenEase::InQuad:
            return t * t;
        case TweenEase::OutQuad:
            return t * (2.0f - t);
        case TweenEase::InOutQuad:
            return t < 0.5f ? 2.0f * t * t : 1.0f - (-2.0f * t + 2.0f) * (-2.0f * t + 2.0f) / 2.0f;
    }
    return t;
}

// ---- Tweener ----

Tweener::Tweener(float duration) : cycleDuration(duration) {}

// Any negative count is stored as -1, meaning endless. A count of 0 is kept but still runs one
// cycle, because the code that reads it raises it to 1.
Tweener& Tweener::SetLoops(int loops, TweenLoop kind) {
    loopCount = loops < 0 ? -1 : loops;
    loopKind = kind;
    return *this;
}

Tweener& Tweener::SetEase(TweenEase ease) {
    easeKind = ease;
    return *this;
}

// The life flag is kept beside the pointer so that Advance can tell that the target has died
// without touching the dead object. The pointer itself serves for comparison in the runner's Kill.
// A null target removes the tie.
Tweener& Tweener::SetTarget(const Object* target) {
    targetObject = target;
    hasTarget = target != nullptr;
    targetLife = target ? target->lifeFlag() : nullptr;
    return *this;
}

Tweener& Tweener::SetIgnoreTimeScale(bool ignore) {
    ignoreTimeScale = ignore;
    return *this;
}

Tweener& Tweener::OnUpdate(std::function<void()> action) {
    updated = std::move(action);
    return *this;
}

Tweener& Tweener::OnComplete(std::function<void()> action) {
    completedCall = std::move(action);
    return *this;
}

Tweener& Tweener::OnKill(std::function<void()> action) {
    killed = std::move(action);
    return *this;
}

// An ended tween stays ended: Play cannot start it again.
Tweener& Tweener::Play() {
    if (active) playing = true;
    return *this;
}

Tweener& Tweener::Pause() {
    playing = false;
    return *this;
}

void Tweener::ApplyAt(float cycleFraction) {
    // In yoyo mode odd cycles run in reverse: with one loop done, fraction 0.25 is eased at 0.75.
    // The loop count must therefore rise only after a cycle's last value has been applied.
    const bool backwards = loopKind == TweenLoop::Yoyo && loopsDone % 2 == 1;
    const float eased =
        EvaluateTweenEase(easeKind, backwards ? 1.0f - cycleFraction : cycleFraction);
    CallUser("tween update", [&] { Apply(eased); });
}

void Tweener::Finish() {
    // The flags change before the callbacks run, so a Kill from inside one of them returns at once
    // and nothing is called twice.
    active = false;
    playing = false;
    completed = true;
    if (completedCall) CallUser("tween completion", completedCall);
    if (killed) CallUser("tween kill", killed);
}

// Without `complete` the value stays where it is and only the kill callback runs. With it, the
// tween jumps to its end and the completion callback runs first.
void Tweener::Kill(bool complete) {
    if (!active) return;
    if (complete) {
        // Moves to the last cycle so that the direction is right: a yoyo of 2 loops gets loopsDone
        // = 1 and ends back at its start. An endless tween has no last cycle and ends the current
        // one.
        if (loopCount >= 0) loopsDone = std::max(1, loopCount) - 1;
        ApplyAt(1.0f);
        ++loopsDone;
        cycleTime = cycleDuration;
        Finish();
        return;
    }
    active = false;
    playing = false;
    if (killed) CallUser("tween kill", killed);
}

// Returns whether the tween is still active, so a paused one gives true and stays in the list.
bool Tweener::Advance(float scaledDt, float unscaledDt) {
    if (!active) return false;
    // Tested before the pause check, so a paused tween ends with its target too.
    if (hasTarget && !(targetLife && *targetLife)) {
        Kill(false);
        return false;
    }
    if (!playing) return true;
    cycleTime += ignoreTimeScale ? unscaledDt : scaledDt;
    // One long frame can cover several cycles. For an endless tween of length 1, a cycle time of
    // 2.5 applies two cycle ends, then fraction 0.5, with a single update callback.
    for (;;) {
        if (cycleDuration > 0 && cycleTime < cycleDuration) {
            ApplyAt(cycleTime / cycleDuration);
            if (updated) CallUser("tween update", updated);
            return active;
        }
        const bool last = loopCount >= 0 && loopsDone + 1 >= std::max(1, loopCount);
        ApplyAt(1.0f);
        ++loopsDone;
        if (last) {
            cycleTime = cycleDuration;
            if (updated) CallUser("tween update", updated);
            // The update callback may have killed the tween already; finishing it then would run
            // the kill callback a second time.
            if (active) Finish();
            return false;
        }
        // Subtracting a zero length would never bring the loop to its exit. A finite tween of zero
        // length with several loops takes this path too, until its last cycle.
        if (cycleDuration <= 0) {  // an endless zero-length tween completes one cycle a frame
            cycleTime = 0;
            if (updated) CallUser("tween update", updated);
            return active;
        }
        cycleTime -= cycleDuration;
    }
}

// ---- the runner ----

class TweenRunner final : public Component {
public:
    static TweenRunner* Get() {
        if (!instance) {
            auto* object = SceneObject::Create("[Tweens]");
            object->DontDestroyOnLoad();
            instance = object->AddComponent<TweenRunner>();
        }
        return instance.get();
    }
    // Does not create a runner, so killing or counting tweens has no side effect when there is
    // none.
    static TweenRunner* existing() { return instance.get(); }

    void Add(std::shared_ptr<Tweener> tween) { tweens.push_back(std::move(tween)); }

    void Update() override {
        const float scaled = Time::deltaTime();
        const float unscaled = Time::unscaledDeltaTime();
        Pass pass(*this);
        // Tweens made by callbacks during the pass start next frame.
        const size_t count = tweens.size();
        bool ended = false;
        // Walks by index because a callback may add a tween and make the vector move its storage.
        for (size_t i = 0; i < count && i < tweens.size(); ++i) {
            const bool running = tweens[i]->Advance(scaled, unscaled);
            // The callback may have destroyed this runner, so its members must not be touched
            // after this point.
            if (!pass.runnerLives()) return;
            if (!running) ended = true;
        }
        // The second flag covers tweens killed from a callback after their own turn: if the fifth
        // tween kills the second, the second has already reported that it is running.
        if (ended || compactLater) Compact(pass);
    }

    // Ends the tweens without their callbacks. If a pass is running, the list moves to that pass,
    // so the tween whose callback led here is not freed while its code still runs.
    void OnDestroy() override {
        for (auto& tween : tweens) {
            tween->active = false;
            tween->playing = false;
        }
        if (orphans) std::move(tweens.begin(), tweens.end(), std::back_inserter(*orphans));
        tweens.clear();
    }

    // Ended tweens are skipped and not counted. The size is read again on each turn, so tweens
    // added by a kill callback are checked as well.
    int Kill(const Object* target, bool all, bool complete) {
        Pass pass(*this);
        int n = 0;
        for (size_t i = 0; i < tweens.size(); ++i) {
            Tweener* tween = tweens[i].get();
            if (!tween->active || (!all && tween->targetObject != target)) continue;
            tween->Kill(complete);
            ++n;
            if (!pass.runnerLives()) return n;
        }
        Compact(pass);
        return n;
    }

    // Paused tweens count; ended ones still waiting to be dropped do not.
    int activeCount() const {
        return static_cast<int>(
            std::count_if(tweens.begin(), tweens.end(), [](const auto& t) { return t->active; }));
    }

private:
    // A callback may destroy the runner's object while a pass runs: the outermost pass then keeps
    // the runner's tweens alive until it has unwound (the one being advanced is still on the
    // stack), and every pass stops at once.
    class Pass {
    public:
        // The first pass finds no orphan list and lends its own; a nested pass finds one set and
        // leaves it alone.
        explicit Pass(TweenRunner& runner) : self(&runner), outer(!runner.orphans) {
            if (outer) runner.orphans = &kept;
        }
        ~Pass() {
            // Skipped when the runner is gone, since there is no field left to reset.
            if (outer && self) self->orphans = nullptr;
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        bool runnerLives() const { return static_cast<bool>(self); }
        bool outermost() const { return outer; }

    private:
        std::vector<std::shared_ptr<Tweener>> kept;
        Handle<TweenRunner> self;
        bool outer;
    };

    // Only the outermost pass drops ended tweens: a pass below it (a callback killing tweens)
    // would shift the list under the loop above it and free the tween that loop is advancing.
    void Compact(const Pass& pass) {
        if (!pass.outermost()) {
            compactLater = true;
            return;
        }
        compactLater = false;
        std::erase_if(tweens, [](const std::shared_ptr<Tweener>& t) { return !t->active; });
    }

    static Handle<TweenRunner> instance;
    std::vector<std::shared_ptr<Tweener>> tweens;
    bool compactLater = false;  // a pass below the outermost one ended tweens
    std::vector<std::shared_ptr<Tweener>>* orphans =
        nullptr;  // the outermost pass's, while it runs
};

Handle<TweenRunner> TweenRunner::instance;

// ---- Tweens ----

void Tweens::Register(std::shared_ptr<Tweener> tween) {
    // The tween list has no lock, so it may be changed only on the main thread.
    KEEL_ASSERT_MAIN_THREAD();
    TweenRunner::Get()->Add(std::move(tween));
}

namespace {

std::shared_ptr<Tweener> LocalMoveAxis(Transform* transform, int axis, float end, float duration,
                                       bool snapping) {
    if (!transform) throw ArgumentError("transform", "a move tween needs a transform");
    Handle<Transform> target(transform);
    auto tween = Tweens::To<float>([transform, axis] { return transform->localPosition()[axis]; },
                                   [target, axis, snapping](float value) {
                                       Transform* t = target.get();
                                       if (!t) return;
                                       // Reads the position anew and changes one axis, so tweens
                                       // on other axes of the same transform can run at the same
                                       // time.
                                       Vector3 position = t->localPosition();
                                       position[axis] = snapping ? std::round(value) : value;
                                       t->SetLocalPosition(position);
                                   },
                                   end, duration);
    // Ties the tween to the transform: it ends when the transform dies, and Tweens::Kill finds it
    // by this pointer.
    tween->SetTarget(transform);
    return tween;
}

class PunchTweener final : public Tweener {
public:
    // The resting scale is read here, when the tween is made, not at its first frame. At least one
    // swing is made, and elasticity is held within 0 to 1.
    PunchTweener(Transform* transform, const Vector3& punch, float duration, int vibrato,
                 float elasticity)
        : Tweener(duration),
          target(transform),
          start(transform->localScale()),
          amount(punch),
          swings(std::max(1, vibrato)),
          backSwing(std::clamp(elasticity, 0.0f, 1.0f)) {}

private:
    // `vibrato` full waves of a sine shrinking linearly to zero at the end; the backward half of
    // each wave is scaled by the elasticity.
    void Apply(float eased) override {
        Transform* t = target.get();
        if (!t) return;
        const float p = std::clamp(eased, 0.0f, 1.0f);
        // With 1 swing and elasticity 0.5, p = 0.25 gives wave 1 and strength 0.75, while p = 0.75
        // gives wave -1, cut to -0.5, and strength -0.125.
        float wave = std::sin(p * static_cast<float>(swings) * 2.0f * std::numbers::pi_v<float>);
        if (wave < 0) wave *= backSwing;
        const float strength = (1.0f - p) * wave;
        // Built on the stored start, not the current scale, so frames do not add up and p = 1
        // restores the start.
        t->SetLocalScale(start + amount * strength);
    }

    Handle<Transform> target;
    Vector3 start;
    Vector3 amount;
    int swings;
    float backSwing;
};

}  // namespace

std::shared_ptr<Tweener> Tweens::LocalMoveX(Transform* transform, float end, float duration,
                                            bool snapping) {
    return LocalMoveAxis(transform, 0, end, duration, snapping);
}

std::shared_ptr<Tweener> Tweens::LocalMoveY(Transform* transform, float end, float duration,
                                            bool snapping) {
    return LocalMoveAxis(transform, 1, end, duration, snapping);
}

std::shared_ptr<Tweener> Tweens::LocalMoveZ(Transform* transform, float end, float duration,
                                            bool snapping) {
    return LocalMoveAxis(transform, 2, end, duration, snapping);
}

std::shared_ptr<Tweener> Tweens::PunchScale(Transform* transform, const Vector3& punch,
                                            float duration, int vibrato, float elasticity) {
    // Must come before the tween is made, because its constructor reads the transform's scale.
    if (!transform) throw ArgumentError("transform", "a punch tween needs a transform");
    auto tween = std::make_shared<PunchTweener>(transform, punch, duration, vibrato, elasticity);
    tween->SetTarget(transform);
    Register(tween);
    return tween;
}

int Tweens::Kill(const Object* target, bool complete) {
    KEEL_ASSERT_MAIN_THREAD();
    auto* runner = TweenRunner::existing();
    // A null target kills nothing; passed on, it would match tweens that have no target.
    return runner && target ? runner->Kill(target, false, complete) : 0;
}

int Tweens::KillAll(bool complete) {
    KEEL_ASSERT_MAIN_THREAD();
    auto* runner = TweenRunner::existing();
    return runner ? runner->Kill(nullptr, true, complete) : 0;
}

int Tweens::ActiveCount() {
    auto* runner = TweenRunner::existing();
    return runner ? runner->activeCount() : 0;
}

}  // namespace keel::engine
