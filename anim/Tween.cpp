#include "anim/Tween.h"

#include <algorithm>
#include <iterator>

#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/UserCallback.h"

namespace keel::MyTween {

namespace {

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
    Advance(engine::Handle<Tween>(Tween::Instance()));
}

// Each callback may destroy the manager's object at once; the record then stops where it is.
bool TweenState::Advance(const engine::Handle<Tween>& manager) {
    using engine::CallUserThenAlive;
    float previous = CurTime;
    if (CurTime == 0 && OnStartCallBack) {
        if (!CallUserThenAlive(manager, "Tween start", OnStartCallBack)) return false;
        previous = CurTime;
    }
    if (IgnoreTimeScale) {
        CurTime = engine::Time::realtimeSinceStartup() - StartTime;
    } else {
        CurTime = previous + engine::Time::deltaTime();
    }
    if (LerpFunc && !CallUserThenAlive(manager, "Tween lerp", [this] { LerpFunc(*this); })) {
        return false;
    }
    if (OnUpdateCallBack) {
        const float step = CurTime - previous;
        if (!CallUserThenAlive(manager, "Tween update", [this, step] { OnUpdateCallBack(step); }))
            return false;
    }

    if (CurTime / TweenTime >= 1) {
        if (LoopType == MyTween::LoopType::PingPong) std::swap(StartState, EndState);
        if (Loop == 1) {
            manager->RemoveTweenState(this);
            return true;
        }
        CurTime = 0;
        StartTime = engine::Time::realtimeSinceStartup();
        if (Loop != 0) --Loop;
    }
    return true;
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
        // A callback may destroy this manager's object at once: its records then stay alive in
        // `orphans` until the pass has unwound (the record being advanced is still on the stack),
        // and the pass stops.
        std::vector<std::shared_ptr<TweenState>> kept;
        const bool outer = !orphans;
        if (outer) orphans = &kept;
        const engine::Handle<Tween> self(this);
        const bool lives = AdvancePass(self) && RemovalPass(self);
        if (!lives) return;
        if (outer) orphans = nullptr;
    }
    removeTweenState.clear();
}

bool Tween::AdvancePass(const engine::Handle<Tween>& self) {
    // Records made by callbacks during the pass join the list at once and are first advanced
    // next frame. The list owns every record until the compaction below, so raw pointers in the
    // removal queue stay valid for the whole pass.
    const size_t count = tweenStates.size();
    for (size_t i = 0; i < count && i < tweenStates.size(); ++i) {
        TweenState* state = tweenStates[i].get();
        if (i + kPrefetchAhead < count && i + kPrefetchAhead < tweenStates.size())
            PrefetchRecord(tweenStates[i + kPrefetchAhead].get());
        if (!state->Advance(self)) return false;
    }
    return true;
}

bool Tween::RemovalPass(const engine::Handle<Tween>& self) {
    bool removed = false;
    for (size_t i = 0; i < removeTweenState.size(); ++i) {
        TweenState* state = removeTweenState[i];
        if (!state->live) continue;  // queued twice: completed once
        state->live = false;
        removed = true;
        if (state->OnCompletCallBack &&
            !engine::CallUserThenAlive(self, "Tween completion", state->OnCompletCallBack)) {
            return false;
        }
    }
    if (removed) {
        std::erase_if(tweenStates, [](const std::shared_ptr<TweenState>& s) { return !s->live; });
    }
    return true;
}

void Tween::OnDestroy() {
    for (auto& state : tweenStates)
        state->live = false;
    if (orphans) std::move(tweenStates.begin(), tweenStates.end(), std::back_inserter(*orphans));
    tweenStates.clear();
    removeTweenState.clear();
}

}  // namespace keel::MyTween
