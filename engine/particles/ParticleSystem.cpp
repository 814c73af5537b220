/*
 * Runs each system as a small state machine over one clock, `elapsed`. Play, Pause and Stop set
 * the state, for this system alone or through ForSystems for its descendants too, and Update
 * advances the clock while the state is Playing. isEmitting and time are worked out from state,
 * clock and settings on each call, so nothing has to be kept in step.
 */
#include "engine/particles/ParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/SceneObject.h"
#include "engine/Time.h"

namespace keel::engine {

template <class F>
void ParticleSystem::ForSystems(bool withChildren, F&& f) {
    if (!withChildren || !sceneObject()) {
        f(*this);
        return;
    }
    for (ParticleSystem* system : sceneObject()->GetComponentsInChildren<ParticleSystem>()) {
        f(*system);
    }
    if (!sceneObject()->activeInHierarchy()) f(*this);  // an inactive object lists nothing
}

void ParticleSystem::Play(bool withChildren) {
    ForSystems(withChildren, [](ParticleSystem& s) {
        s.toldToPlay = true;
        if (s.state == State::Stopped) s.elapsed = 0;
        s.state = State::Playing;
    });
}

void ParticleSystem::Pause(bool withChildren) {
    ForSystems(withChildren, [](ParticleSystem& s) {
        s.toldToPlay = true;
        // A stopped system stays stopped, but the flag set above still keeps Start from playing
        // it.
        if (s.state == State::Playing) s.state = State::Paused;
    });
}

void ParticleSystem::Stop(bool withChildren) {
    ForSystems(withChildren, [](ParticleSystem& s) {
        s.toldToPlay = true;
        s.state = State::Stopped;
        s.elapsed = 0;
    });
}

bool ParticleSystem::isEmitting() const {
    if (state != State::Playing || elapsed < delay) return false;
    // With delay 1 and cycle 5, a system that does not loop emits from 1 up to, but not including,
    // 6.
    return looping || elapsed - delay < cycle;
}

float ParticleSystem::time() const {
    if (state == State::Stopped || elapsed < delay) return 0;
    // With delay 2, cycle 5 and elapsed 8.5 this is 6.5, which gives 1.5 when looping and 5 when
    // not.
    const float into = elapsed - delay;
    if (!looping) return std::min(into, cycle);
    return cycle > 0 ? std::fmod(into, cycle) : 0;
}

float ParticleSystem::playLength(bool withChildren) const {
    auto own = [](const ParticleSystem& s) {
        return s.looping ? std::numeric_limits<float>::infinity() : s.delay + s.cycle + s.lifetime;
    };
    float longest = own(*this);
    if (withChildren && sceneObject()) {
        for (const ParticleSystem* s :
             sceneObject()->GetComponentsInChildren<ParticleSystem>(true)) {
            longest = std::max(longest, own(*s));
        }
    }
    return longest;
}

void ParticleSystem::Start() {
    // Only this system: the others have their own Start and their own autoPlay.
    if (autoPlay && !toldToPlay) Play(false);
}

void ParticleSystem::Update() {
    if (state != State::Playing) return;
    elapsed += Time::deltaTime() * speed;
    // A looping system keeps its clock within one cycle, so hours of play lose no precision.
    // A step past the float range has no place in the cycle: start the cycle over rather than
    // keep a clock that is not a number.
    if (looping && cycle > 0 && elapsed - delay >= cycle) {
        elapsed = std::isfinite(elapsed) ? delay + std::fmod(elapsed - delay, cycle) : delay;
    }
    // Waits out the particles emitted last: delay 0, cycle 5 and lifetime 5 stop it at 10.
    if (!looping && elapsed >= delay + cycle + lifetime) {
        state = State::Stopped;
        elapsed = 0;
    }
}

}  // namespace keel::engine
