#include "anim/Tween.h"

#include <algorithm>
#include <exception>
#include <string>

#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"

namespace keel::MyTween {

namespace {

// A throwing callback must not stall every other record of the frame; it is logged and the pass
// goes on, as the engine does for hooks.
template <class F>
void Guarded(const char* what, F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        engine::LogError(std::string("Tween ") + what + ": " + e.what());
    } catch (...) {
        engine::LogError(std::string("Tween ") + what + ": unknown exception");
    }
}

// Records live on the heap, one pointer each: a pass over many of them waits on memory far more
// than it computes. Asking for a record a few places ahead overlaps those waits.
constexpr size_t kPrefetchAhead = 8;

void PrefetchRecord(const TweenState* state) {
    const char* bytes = reinterpret_cast<const char*>(state);
    for (size_t offset = 0; offset < sizeof(TweenState); offset += 64)
        __builtin_prefetch(bytes + offset);
}

}  // namespace

// ---- TweenState ----

std::shared_ptr<TweenState> TweenState::Create(TweenValue startState, TweenValue endState,
                                               float tweenTime, float startTime,
                                               bool ignoreTimeScale) {
    auto state = std::make_shared<TweenState>(Key{}, std::move(startState), std::move(endState),
                                              tweenTime, startTime, ignoreTimeScale);
    Tween::Instance()->AddTweenState(state);
    return state;
}

TweenState::TweenState(Key, TweenValue startState, TweenValue endState, float tweenTime,
                       float startTime, bool ignoreTimeScale)
    : TweenTime(tweenTime),
      StartTime(startTime),
      StartState(std::move(startState)),
      EndState(std::move(endState)),
      IgnoreTimeScale(ignoreTimeScale) {}

TweenState& TweenState::OnStart(std::function<void()> action) {
    OnStartCallBack = std::move(action);
    return *this;
}

TweenState& TweenState::OnUpdate(std::function<void(float)> action) {
    OnUpdateCallBack = std::move(action);
    return *this;
}

TweenState& TweenState::OnComplet(std::function<void()> action) {
    OnCompletCallBack = std::move(action);
    return *this;
}

TweenState& TweenState::SetLerp(std::function<void(TweenState&)> action) {
    LerpFunc = std::move(action);
    return *this;
}

TweenState& TweenState::SetEaseType(Ease::EaseType type) {
    easeType = type;
    return *this;
}

TweenState& TweenState::SetLoop(uint32_t loop, MyTween::LoopType loopType) {
    LoopType = loopType;
    Loop = loop;
    return *this;
}

void TweenState::Update() {
    float previous = CurTime;
    if (CurTime == 0 && OnStartCallBack) {
        OnStartCallBack();
        previous = CurTime;
    }
    if (IgnoreTimeScale) {
        CurTime = engine::Time::realtimeSinceStartup() - StartTime;
    } else {
        CurTime = previous + engine::Time::deltaTime();
    }
    if (LerpFunc) LerpFunc(*this);
    if (OnUpdateCallBack) OnUpdateCallBack(CurTime - previous);

    if (CurTime / TweenTime >= 1) {
        if (LoopType == MyTween::LoopType::PingPong) std::swap(StartState, EndState);
        if (Loop == 1) {
            Tween::Instance()->RemoveTweenState(this);
            return;
        }
        CurTime = 0;
        StartTime = engine::Time::realtimeSinceStartup();
        if (Loop != 0) --Loop;
    }
}

void TweenState::CompletCallBack() {
    if (OnCompletCallBack) OnCompletCallBack();
}

// ---- Tween ----

engine::Handle<Tween> Tween::instance;

Tween* Tween::Instance() {
    if (!instance) {
        auto* object = engine::SceneObject::Create("Tween");
        auto* manager = object->AddComponent<Tween>();
        manager->Init();
        instance = manager;
    }
    return instance.get();
}

void Tween::Init() {
    tweenStates.clear();
    removeTweenState.clear();
}

void Tween::AddTweenState(std::shared_ptr<TweenState> state) {
    if (!state || state->live) return;
    state->live = true;
    tweenStates.push_back(std::move(state));
}

void Tween::RemoveTweenState(TweenState* state) {
    if (!state || !state->live) return;
    removeTweenState.push_back(state);
}

void Tween::Update() {
    if (!tweenStates.empty()) {
        // Records made by callbacks during the pass join the list at once and are first advanced
        // next frame. The list owns every record until the compaction below, so raw pointers in
        // the removal queue stay valid for the whole pass.
        const size_t count = tweenStates.size();
        for (size_t i = 0; i < count && i < tweenStates.size(); ++i) {
            TweenState* state = tweenStates[i].get();
            if (i + kPrefetchAhead < count && i + kPrefetchAhead < tweenStates.size())
                PrefetchRecord(tweenStates[i + kPrefetchAhead].get());
            Guarded("update", [state] { state->Update(); });
        }
        bool removed = false;
        for (size_t i = 0; i < removeTweenState.size(); ++i) {
            TweenState* state = removeTweenState[i];
            if (!state->live) continue;  // queued twice: completed once
            state->live = false;
            removed = true;
            Guarded("completion", [state] { state->CompletCallBack(); });
        }
        if (removed) {
            std::erase_if(tweenStates,
                          [](const std::shared_ptr<TweenState>& s) { return !s->live; });
        }
    }
    removeTweenState.clear();
}

void Tween::OnDestroy() {
    for (auto& state : tweenStates)
        state->live = false;
    tweenStates.clear();
    removeTweenState.clear();
}

}  // namespace keel::MyTween
