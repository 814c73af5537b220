// An audio source: plays a clip (a name and a length; nothing is heard here) with the flags the
// game sets on it. With play-when-created it starts when it becomes enabled; a clip that is not
// looping stops by itself once its length of real time has passed.
#pragma once

#include <optional>
#include <string>

#include "engine/Component.h"

namespace keel::engine {

struct AudioClip {
    std::string name;
    float length = 0;  // seconds
};

class AudioSource : public Component {
public:
    bool playOnAwake = true;  // start on enable when a clip is set
    bool loop = false;
    bool mute = false;
    float volume = 1;
    std::optional<AudioClip> clip;

    void Play();
    void Stop();
    void Pause();
    void UnPause();
    bool isPlaying() const { return playing; }
    // Seconds into the clip.
    float time() const { return position; }

    void OnEnable() override;
    void OnDisable() override;
    void Update() override;
    std::string typeName() const override { return "AudioSource"; }

private:
    bool playing = false;
    bool paused = false;
    float position = 0;
};

}  // namespace keel::engine
