// The tween engine: `TweenState` is one running tween (two boxed values, timing, loops, easing
// and callbacks) and `Tween` is the manager component that advances every live record once per
// frame and completes the records queued for removal after all of them were advanced. Records
// live in pooled slots (anim/RecordPool.h): what a frame reads of a record sits in its first two
// cache lines, and a record nobody holds any more is reused by the next one made.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include "anim/Ease.h"
#include "engine/Component.h"
#include "engine/Handle.h"
#include "engine/Math.h"

namespace keel::MyTween {

enum class LoopType : int32_t {
    Once = 0,      // each new cycle starts again from the start value
    PingPong = 1,  // start and end are exchanged at the end of every cycle
};

// A boxed start or end value; set once when the record is created, so a frame allocates nothing.
using TweenValue = std::variant<float, engine::Vector2, engine::Vector3, engine::Vector4,
                                engine::Color, engine::Quaternion>;

class Tween;

class TweenState {
    struct Key {};  // only Create makes records, so every record is owned by the manager

public:
    // Creates the record and registers it with `Tween::Instance()`. The creator sets the lerp
    // function before the next frame's advance.
    static std::shared_ptr<TweenState> Create(TweenValue startState, TweenValue endState,
                                              float tweenTime, float startTime,
                                              bool ignoreTimeScale);
    TweenState(Key, TweenValue startState, TweenValue endState, float tweenTime, float startTime,
               bool ignoreTimeScale);
    TweenState(const TweenState&) = delete;
    TweenState& operator=(const TweenState&) = delete;

    MyTween::LoopType LoopType = MyTween::LoopType::Once;
    uint32_t Loop = 1;  // cycles still to run, the current one included; 0 runs forever
    float TweenTime = 0;
    float CurTime = 0;

    // Read by lerp functions and the ready-made tweens. (The ease comes before the flag so that
    // the private flags below fill the bytes after it.)
    float StartTime = 0;  // real time at which the current cycle began
    TweenValue StartState;
    TweenValue EndState;
    Ease::EaseType easeType = Ease::EaseType::Liner;
    bool IgnoreTimeScale = false;

    TweenState& OnStart(std::function<void()> action);
    TweenState& OnUpdate(std::function<void(float)> action);
    TweenState& OnComplet(std::function<void()> action);
    TweenState& SetLerp(std::function<void(TweenState&)> action);
    TweenState& SetEaseType(Ease::EaseType type);
    TweenState& SetLoop(uint32_t loop, MyTween::LoopType loopType);

    // One frame of this record; called by the manager.
    void Update();
    void CompletCallBack();

private:
    friend class Tween;

    // One frame under a manager (Tween.cpp); false when a callback destroyed the manager's object.
    struct Pass;
    bool Advance(const Pass& pass);

    // The callbacks a frame seldom calls live in a pooled block of their own, made when the
    // first of them is set, so that a record and its pool header fill two cache lines (with a
    // std::function of four words).
    struct Callbacks {
        std::function<void()> OnStartCallBack;
        std::function<void(float)> OnUpdateCallBack;
        std::function<void()> OnCompletCallBack;
    };
    struct ReleaseCallbacks {
        void operator()(Callbacks* callbacks) const noexcept;
    };
    Callbacks& callbacks();

    // The rest of what a frame reads, next to the public fields; whether the start and update
    // callbacks are set is mirrored here so that a frame does not reach for them.
    bool live = false;  // in the manager's live list
    bool hasStart = false;
    bool hasUpdate = false;
    static constexpr uint32_t kNotListed = UINT32_MAX;
    uint32_t position = kNotListed;  // index in the live list as of the last pass; checked
    std::unique_ptr<Callbacks, ReleaseCallbacks> seldom;
    std::function<void(TweenState&)> LerpFunc;
};

class Tween : public engine::Component {
public:
    // The manager, made on first use (a scene object "Tween" of the active scene) and again after
    // that object was destroyed; records of a destroyed manager are dropped without callbacks.
    static Tween* Instance();

    void AddTweenState(std::shared_ptr<TweenState> state);
    // Queues a live record for removal: it is still advanced until this frame's removal pass,
    // where its completion callback runs once. A record that is not live is ignored.
    void RemoveTweenState(TweenState* state);
    void RemoveTweenState(const std::shared_ptr<TweenState>& state) {
        RemoveTweenState(state.get());
    }

    void Update() override;
    void OnDestroy() override;

    const std::vector<std::shared_ptr<TweenState>>& liveStates() const { return tweenStates; }
    size_t pendingRemovals() const { return removeTweenState.size(); }

private:
    void Init();
    // Both false when a callback destroyed this manager's object.
    bool AdvancePass(const engine::Handle<Tween>& self);
    bool RemovalPass(const engine::Handle<Tween>& self);

    // Takes the completed records out of the live list, keeping the order of the others.
    void DropCompleted();

    static engine::Handle<Tween> instance;
    std::vector<std::shared_ptr<TweenState>> tweenStates;
    std::vector<TweenState*> removeTweenState;                    // reused from frame to frame
    std::vector<std::shared_ptr<TweenState>>* orphans = nullptr;  // the running pass's
    std::vector<std::shared_ptr<TweenState>> dropped;             // reused by DropCompleted
    bool relisted = false;  // a completed record joined again before it left the list
};

}  // namespace keel::MyTween
