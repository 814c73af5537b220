// An animation clip: a named piece of animation with a length, looping or not, and events bound
// to times in it (each names the function it calls). What a clip animates is outside this model.
#pragma once

#include <string>
#include <vector>

namespace keel::engine {

struct ClipEvent {
    float time = 0;            // seconds into the clip
    std::string functionName;  // the function the event calls
    friend bool operator==(const ClipEvent&, const ClipEvent&) = default;
};

class AnimationClip {
public:
    explicit AnimationClip(std::string name = {}, float length = 0, bool loop = false)
        : clipName(std::move(name)), seconds(length < 0 ? 0 : length), looping(loop) {}

    const std::string& name() const { return clipName; }
    void SetName(std::string value) { clipName = std::move(value); }
    float length() const { return seconds; }
    void SetLength(float value) { seconds = value < 0 ? 0 : value; }
    bool isLooping() const { return looping; }
    void SetLooping(bool value) { looping = value; }

    // Events in the order they were given; they fire in time order.
    const std::vector<ClipEvent>& events() const { return clipEvents; }
    void SetEvents(std::vector<ClipEvent> value) { clipEvents = std::move(value); }
    void AddEvent(ClipEvent event) { clipEvents.push_back(std::move(event)); }

private:
    std::string clipName;
    float seconds;
    bool looping;
    std::vector<ClipEvent> clipEvents;
};

}  // namespace keel::engine
