// A light sprite player: one clip (a list of sprites) shown at a number of frames per second,
// looping or parking on its last frame, with callbacks bound to frame indices. It draws into the
// UI image of a UI object or into the sprite renderer of a world object, and an invisible world
// animator rests while no frame event is pending.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Handle.h"
#include "engine/Math.h"
#include "engine/sprite/Sprite.h"

namespace keel::engine {
class Image;
class SpriteRenderer;
}  // namespace keel::engine

namespace keel {

using SpriteArray = std::vector<std::shared_ptr<engine::Sprite>>;

// A callback bound to a frame; one-shot events are removed after they fired.
class EventFrame {
public:
    std::function<void()> a;

    static std::shared_ptr<EventFrame> Get(std::function<void()> a, bool del);
    // Runs the callback and tells whether to remove the event; one without a callback logs
    // the error "empty" and asks to be removed.
    bool Invoke();

private:
    bool invokeDel = false;
};

class SrcAnimator : public engine::Component {
public:
    float speedTime = 0;  // seconds between frames
    std::string path;     // built-in resource folder loaded at initialisation; empty for none

    // Sets the clip (none or empty: drops the clip and every pending event, keeping the interval
    // and the loop flag) and shows its first frame at once. `speed` is frames per second; 0 uses
    // the clip's length (one second per cycle). Pending events are cleared.
    SrcAnimator& SetClips(const SpriteArray* clips, float speed, bool loop);
    SrcAnimator& SetClips(const SpriteArray& clips, float speed, bool loop) {
        return SetClips(&clips, speed, loop);
    }
    SrcAnimator& SetSpeed(float secFrame);  // frames per second
    SrcAnimator& Loop(bool loop);
    SrcAnimator& SetPath(std::string path);
    // `endDel` true: fire once; false: fire every time the frame is shown.
    SrcAnimator& OnEvent(int frameCnt, std::function<void()> a, bool endDel);
    SrcAnimator& OnHalf(std::function<void()> a, bool endDel);
    SrcAnimator& OnComplete(std::function<void()> a, bool endDel);
    SrcAnimator& setNativeSize(float rate);
    SrcAnimator& setNativeSize(const engine::Vector3& size);

    void Awake() override;
    void LateUpdate() override;
    void OnDestroy() override;
    void OnBecameVisible() override;
    void OnBecameInvisible() override;

    // State, for callers that watch the animator.
    engine::Image* image() const { return imageTarget.get(); }
    engine::SpriteRenderer* render() const { return renderTarget.get(); }
    const SpriteArray* clips() const { return clipList ? &*clipList : nullptr; }
    int clipsCount() const { return clipCount; }
    bool loop() const { return looping; }
    bool visible() const { return isVisible; }
    int curFrame() const { return frame; }
    size_t pendingEvents() const { return keyFramePool.size(); }

private:
    void Init();
    void Show(const std::shared_ptr<engine::Sprite>& sprite);
    // Both false when the callback destroyed this animator.
    bool InvokeNow(const std::function<void()>& a);
    bool InvokeEvent(EventFrame& event, bool* remove);

    engine::Handle<engine::Image> imageTarget;
    engine::Handle<engine::SpriteRenderer> renderTarget;
    std::optional<SpriteArray> clipList;
    int clipCount = 0;
    bool looping = true;
    std::map<int, std::shared_ptr<EventFrame>> keyFramePool;
    bool inited = false;
    bool isVisible = false;
    int frame = 0;
    float lastTime = 0;
};

}  // namespace keel
