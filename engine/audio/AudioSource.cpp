/*
 * Moves a position through the clip in real time; Play, Pause and UnPause set the two flags, never
 * both true, that decide whether Update advances it.
 */
#include "engine/audio/AudioSource.h"

#include <cmath>

#include "engine/Time.h"

namespace keel::engine {

void AudioSource::Play() {
    position = 0;
    paused = false;
    playing = clip.has_value();
}

void AudioSource::Stop() {
    playing = false;
    paused = false;
    position = 0;
}

void AudioSource::Pause() {
    if (!playing) return;
    playing = false;
    paused = true;
}

void AudioSource::UnPause() {
    if (!paused) return;
    paused = false;
    playing = true;
}

void AudioSource::OnEnable() {
    if (playOnAwake && clip) Play();
}

void AudioSource::OnDisable() {
    Stop();
}

void AudioSource::Update() {
    if (!playing || !clip) return;
    position += Time::unscaledDeltaTime();
    if (clip->length <= 0) return;  // a clip without a length plays until stopped
    if (position < clip->length) return;
    if (loop) {
        // Keeps the overshoot, even when one frame spans several loops: 2.5 s in a 2 s clip goes
        // on at 0.5.
        position = std::fmod(position, clip->length);
    } else {
        Stop();
    }
}

}  // namespace keel::engine
