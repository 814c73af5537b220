#include "anim/Tween.h"

#include "anim/RecordPool.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <string_view>

#include "engine/Assert.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/UserCallback.h"

namespace keel::MyTween {

namespace {

// Under churn the live list's order and the slots' order drift apart, and a pass waits on memory
// more than it computes; asking for a record's two hot lines a few places ahead overlaps those
// waits. (Records made in a row lie in a row, where this costs next to nothing.)
constexpr size_t kPrefetchAhead = 8;

void PrefetchRecord(const TweenState* state) {
    const char* bytes = reinterpret_cast<const char*>(state);
    __builtin_prefetch(bytes);
    __builtin_prefetch(bytes + 64);
}

// Calls a record's callback as engine::CallUserThenAlive does, with the manager's life flag read
// straight: the lerp runs for every record in every frame, so its call also stays inside the pass
// and only an exception goes the long way, to be logged as every other callback's is.
template <class F>
[[gnu::always_inline]] inline bool CallThenAlive(const bool& alive, std::string_view what,
                                                 F&& call) {
    try {
        call();
    } catch (...) {
        engine::CallUser(what,
                         [error = std::current_exception()] { std::rethrow_exception(error); });
    }
    return alive;
}

}  // namespace

// ---- TweenState ----

std::shared_ptr<TweenState> TweenState::Create(TweenValue startState, TweenValue endState,
                                               float tweenTime, float startTime,
                                               bool ignoreTimeScale) {
    auto state = std::allocate_shared<TweenState>(RecordAllocator<TweenState>{}, Key{},
                                                  std::move(startState), std::move(endState),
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

void TweenState::ReleaseCallbacks::operator()(Callbacks* callbacks) const noexcept {
    callbacks->~Callbacks();
    SlotPool<sizeof(Callbacks), alignof(Callbacks)>::Instance().Give(callbacks);
}

TweenState::Callbacks& TweenState::callbacks() {
    if (!seldom) {
        void* slot = SlotPool<sizeof(Callbacks), alignof(Callbacks)>::Instance().Take();
        seldom.reset(::new (slot) Callbacks);
    }
    return *seldom;
}

TweenState& TweenState::OnStart(std::function<void()> action) {
    callbacks().OnStartCallBack = std::move(action);
    hasStart = static_cast<bool>(seldom->OnStartCallBack);
    return *this;
}

TweenState& TweenState::OnUpdate(std::function<void(float)> action) {
    callbacks().OnUpdateCallBack = std::move(action);
    hasUpdate = static_cast<bool>(seldom->OnUpdateCallBack);
    return *this;
}

TweenState& TweenState::OnComplet(std::function<void()> action) {
    callbacks().OnCompletCallBack = std::move(action);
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

// The manager a pass runs under. `alive` is its object's life flag, which outlives the object
// as long as a handle to it is held (the caller holds one for the pass).
struct TweenState::Pass {
    Tween& manager;
    const bool& alive;
    float deltaTime;  // the engine sets it once a frame, before the per-frame calls
};

void TweenState::Update() {
    const engine::Handle<Tween> manager(Tween::Instance());
    Advance({*manager, *manager->lifeFlag(), engine::Time::deltaTime()});
}

// Each callback may destroy the manager's object at once; the record then stops where it is.
[[gnu::always_inline]] inline bool TweenState::Advance(const Pass& pass) {
    float previous = CurTime;
    if (CurTime == 0 && hasStart) {
        if (!CallThenAlive(pass.alive, "Tween start", seldom->OnStartCallBack)) return false;
        previous = CurTime;
    }
    if (IgnoreTimeScale) {
        CurTime = engine::Time::realtimeSinceStartup() - StartTime;
    } else {
        CurTime = previous + pass.deltaTime;
    }
    if (LerpFunc && !CallThenAlive(pass.alive, "Tween lerp", [this] { LerpFunc(*this); })) {
        return false;
    }
    if (hasUpdate) {
        const float step = CurTime - previous;
        if (!CallThenAlive(pass.alive, "Tween update",
                           [this, step] { seldom->OnUpdateCallBack(step); }))
            return false;
    }

    if (CurTime / TweenTime >= 1) {
        if (LoopType == MyTween::LoopType::PingPong) std::swap(StartState, EndState);
        if (Loop == 1) {
            pass.manager.RemoveTweenState(this);
            return true;
        }
        CurTime = 0;
        StartTime = engine::Time::realtimeSinceStartup();
        if (Loop != 0) --Loop;
    }
    return true;
}

void TweenState::CompletCallBack() {
    if (seldom && seldom->OnCompletCallBack) seldom->OnCompletCallBack();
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
    KEEL_ASSERT_MAIN_THREAD();
    if (!state || state->live) return;
    if (state->position != TweenState::kNotListed) relisted = true;  // listed twice for a while
    state->live = true;
    state->position = static_cast<uint32_t>(tweenStates.size());
    tweenStates.push_back(std::move(state));
}

void Tween::RemoveTweenState(TweenState* state) {
    KEEL_ASSERT_MAIN_THREAD();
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
    // next frame. The list owns every record until the compaction after the removal pass, so
    // raw pointers in the removal queue stay valid for the whole pass.
    const TweenState::Pass pass{*this, *self.get()->lifeFlag(), engine::Time::deltaTime()};
    const size_t count = tweenStates.size();
    for (size_t i = 0; i < count && i < tweenStates.size(); ++i) {
        TweenState* state = tweenStates[i].get();
        if (i + kPrefetchAhead < count && i + kPrefetchAhead < tweenStates.size())
            PrefetchRecord(tweenStates[i + kPrefetchAhead].get());
        if (state->position != i) state->position = static_cast<uint32_t>(i);
        if (!state->Advance(pass)) return false;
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
        if (state->seldom && state->seldom->OnCompletCallBack &&
            !engine::CallUserThenAlive(self, "Tween completion",
                                       state->seldom->OnCompletCallBack)) {
            return false;
        }
    }
    if (removed) DropCompleted();
    return true;
}

// A record's position is where the last advance pass (or its joining) saw it, which a nested
// pass of a callback may have moved; a position that does not hold the record is looked up. A
// completed record that joined again before it left is listed twice; then every entry of a
// record that is not live leaves. The records leave the list before any of them is released,
// so a destructor run by the release sees a consistent list.
void Tween::DropCompleted() {
    if (relisted) {
        relisted = false;
        for (auto& state : tweenStates) {
            if (state->live) continue;
            state->position = TweenState::kNotListed;
            dropped.push_back(std::move(state));
        }
    }
    for (TweenState* state : removeTweenState) {
        if (state->live || state->position == TweenState::kNotListed) continue;  // joined again
        size_t at = state->position;
        if (at >= tweenStates.size() || tweenStates[at].get() != state) {
            auto found = std::find_if(tweenStates.begin(), tweenStates.end(),
                                      [state](const auto& s) { return s.get() == state; });
            at = static_cast<size_t>(found - tweenStates.begin());
        }
        state->position = TweenState::kNotListed;
        if (at < tweenStates.size()) dropped.push_back(std::move(tweenStates[at]));
    }
    std::erase(tweenStates, nullptr);
    removeTweenState.clear();  // before the release: it holds raw pointers
    dropped.clear();
}

void Tween::OnDestroy() {
    for (auto& state : tweenStates) {
        state->live = false;
        state->position = TweenState::kNotListed;
    }
    if (orphans) std::move(tweenStates.begin(), tweenStates.end(), std::back_inserter(*orphans));
    tweenStates.clear();
    removeTweenState.clear();
}

}  // namespace keel::MyTween
