// The animation-clip player: plays one clip at a time on its object, advancing on the scaled
// frame time; reports the clip's events as playback passes them and calls its state's end
// callback when a clip that does not loop reaches its end.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/clip/AnimationClip.h"

namespace keel::engine {

// The playback of one clip on a player.
class ClipState {
public:
    explicit ClipState(std::shared_ptr<AnimationClip> clip) : played(std::move(clip)) {}

    const std::shared_ptr<AnimationClip>& clip() const { return played; }
    const std::string& name() const { return played->name(); }
    float length() const { return played->length(); }
    float time() const { return seconds; }
    // Time over length (1 at the end of a clip that does not loop).
    float normalizedTime() const { return length() > 0 ? seconds / length() : 1.0f; }
    float speed() const { return rate; }
    void SetSpeed(float value) { rate = value; }
    bool isPlaying() const { return playing; }

    // Called once when a clip that does not loop reaches its end.
    std::function<void()> onEnd;
    ClipState& SetEndCallback(std::function<void()> call) {
        onEnd = std::move(call);
        return *this;
    }

private:
    friend class ClipPlayer;
    std::shared_ptr<AnimationClip> played;
    float seconds = 0;
    float rate = 1;
    bool playing = false;
    bool fresh = true;  // events at time 0 fire on the first advance
};

class ClipPlayer : public Component {
public:
    // Starts `clip` from its beginning (stopping any other); returns its state (one per clip,
    // kept as long as the player). A none clip plays nothing and gives none.
    ClipState* Play(const std::shared_ptr<AnimationClip>& clip);
    // Stops every clip; end callbacks do not run.
    void Stop();
    void Stop(const std::string& clipName);
    bool isPlaying() const;
    // The state of the clip playing now, or none.
    ClipState* current() const;
    // The state of a clip played before, by name, or none.
    ClipState* GetState(const std::string& clipName) const;

    // Receives every event playback passes.
    std::function<void(const ClipEvent&)> onEvent;

    void Update() override;

private:
    void FireEvents(ClipState& state, float from, float to, bool includeFrom);

    std::vector<std::unique_ptr<ClipState>> states;
};

}  // namespace keel::engine
