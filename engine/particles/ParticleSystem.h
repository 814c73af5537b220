// A particle system, as far as game code times it: it plays for `duration` seconds after a start
// delay (over and over when it loops), and its particles live `startLifetime` seconds, so a system
// that does not loop is alive until delay + duration + lifetime and then stops by itself. Time
// runs on the scaled frame time times the simulation speed. Nothing is drawn.
#pragma once

#include "engine/Component.h"

namespace keel::engine {

class ParticleSystem : public Component {
public:
    float duration() const { return cycle; }
    void SetDuration(float seconds) { cycle = seconds > 0 ? seconds : 0; }
    bool loop() const { return looping; }
    void SetLoop(bool value) { looping = value; }
    float startDelay() const { return delay; }
    void SetStartDelay(float seconds) { delay = seconds > 0 ? seconds : 0; }
    float startLifetime() const { return lifetime; }
    void SetStartLifetime(float seconds) { lifetime = seconds > 0 ? seconds : 0; }
    float simulationSpeed() const { return speed; }
    void SetSimulationSpeed(float value) { speed = value > 0 ? value : 0; }
    // Starts playing on its first frame unless told to play, or not to, before that.
    bool playOnAwake() const { return autoPlay; }
    void SetPlayOnAwake(bool value) { autoPlay = value; }

    // From the start (when stopped) or from where it paused. With `withChildren` the systems on
    // the object's active descendants do the same.
    void Play(bool withChildren = true);
    void Pause(bool withChildren = true);
    // Stops at once: playback time goes back to 0 and every particle is gone.
    void Stop(bool withChildren = true);

    bool isPlaying() const { return state == State::Playing; }
    bool isPaused() const { return state == State::Paused; }
    bool isStopped() const { return state == State::Stopped; }
    // Playing, past the start delay and (unless looping) within the duration.
    bool isEmitting() const;

    // The playback position in the current cycle, in seconds: 0 while stopped and during the start
    // delay, then up to `duration` (wrapping when looping, staying at `duration` while the last
    // particles fade otherwise).
    float time() const;
    // Seconds from Play until the system stops by itself: delay + duration + lifetime, the
    // longest of its descendants' when `withChildren`; infinity when any of them loops.
    float playLength(bool withChildren = true) const;

    void Start() override;
    void Update() override;

private:
    enum class State { Stopped, Playing, Paused };
    template <class F>
    void ForSystems(bool withChildren, F&& f);

    float cycle = 5;
    bool looping = true;
    float delay = 0;
    float lifetime = 5;
    float speed = 1;
    bool autoPlay = true;
    bool toldToPlay = false;
    State state = State::Stopped;
    float elapsed = 0;  // seconds since Play, the start delay included
};

}  // namespace keel::engine
