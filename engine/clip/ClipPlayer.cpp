/*
 * Advances the playing clip each frame and reports the events in the stretch of time just covered.
 * Play picks or creates the clip's state, Update moves its time and splits the step at loop ends,
 * and FireEvents calls the handler for each piece. Handlers may stop playback or destroy the
 * player, so both are checked again after user code has run.
 */
#include "engine/clip/ClipPlayer.h"

#include <algorithm>
#include <cmath>

#include "engine/Handle.h"
#include "engine/Time.h"
#include "engine/UserCallback.h"

namespace keel::engine {

ClipState* ClipPlayer::Play(const std::shared_ptr<AnimationClip>& clip) {
    if (!clip) return nullptr;
    for (auto& state : states)
        state->playing = false;
    ClipState* state = nullptr;
    for (auto& s : states) {
        // Matched by clip object, not by name, so a replayed clip keeps the speed and end callback
        // set on its state.
        if (s->played == clip) state = s.get();
    }
    if (!state) {
        // Held by pointer, so states already handed out stay put when the vector grows.
        states.push_back(std::make_unique<ClipState>(clip));
        state = states.back().get();
    }
    state->seconds = 0;
    state->fresh = true;
    state->playing = true;
    return state;
}

void ClipPlayer::Stop() {
    for (auto& state : states)
        state->playing = false;
}

void ClipPlayer::Stop(const std::string& clipName) {
    if (auto* state = GetState(clipName)) state->playing = false;
}

bool ClipPlayer::isPlaying() const {
    return current() != nullptr;
}

ClipState* ClipPlayer::current() const {
    for (auto& state : states) {
        if (state->playing) return state.get();
    }
    return nullptr;
}

ClipState* ClipPlayer::GetState(const std::string& clipName) const {
    for (auto& state : states) {
        if (state->name() == clipName) return state.get();
    }
    return nullptr;
}

void ClipPlayer::FireEvents(ClipState& state, float from, float to, bool includeFrom) {
    if (!onEvent) return;
    // Copied, so a handler may change the clip's events.
    std::vector<ClipEvent> due;
    for (const ClipEvent& event : state.played->events()) {
        if ((event.time > from || (includeFrom && event.time == from)) && event.time <= to) {
            due.push_back(event);
        }
    }
    // A stable sort keeps events with equal times in the order they were given.
    std::stable_sort(due.begin(), due.end(),
                     [](const ClipEvent& a, const ClipEvent& b) { return a.time < b.time; });
    Handle<ClipPlayer> self(this);
    for (const ClipEvent& event : due) {
        // A handler that stopped this clip or started another cancels the events still due.
        if (!state.playing) return;
        if (!CallUserThenAlive(self, "clip event", [&] { onEvent(event); })) return;
    }
}

void ClipPlayer::Update() {
    ClipState* state = current();
    if (!state) return;
    const float length = state->length();
    const float from = state->seconds;
    const bool includeFrom = state->fresh;
    state->fresh = false;
    float to = from + Time::deltaTime() * state->rate;
    Handle<ClipPlayer> self(this);

    // A loop of zero length must not enter here, as the while below would never finish; it ends
    // like a clip that does not loop.
    if (state->played->isLooping() && length > 0) {
        // A frame longer than many cycles reports the events of the last two only.
        if (to - from > 2 * length) to = from + std::fmod(to - from, length) + length;
        float start = from;
        bool includeStart = includeFrom;
        // With length 1, a step from 0.75 to 1.25 fires the events up to 1, wraps, then fires
        // those from 0 to 0.25, with 0 included.
        while (to >= length) {
            FireEvents(*state, start, length, includeStart);
            if (!self || !state->playing) return;
            to -= length;
            start = 0;
            includeStart = true;
        }
        state->seconds = to;
        FireEvents(*state, start, to, includeStart);
        return;
    }

    if (to < length) {
        // Stored before the events fire, so a handler that restarts the clip does not have its new
        // time overwritten.
        state->seconds = to;
        FireEvents(*state, from, to, includeFrom);
        return;
    }
    state->seconds = length;
    FireEvents(*state, from, length, includeFrom);
    if (!self || !state->playing) return;
    // Cleared before the end callback runs, so a callback that calls Play leaves the clip playing.
    state->playing = false;
    if (state->onEnd) {
        auto call = state->onEnd;  // the callback may replace itself
        CallUser("clip end", call);
    }
}

}  // namespace keel::engine
