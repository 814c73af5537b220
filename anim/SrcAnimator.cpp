/*
 * Plays a list of sprites into one target, which `Init` picks once from the kind of object.
 * `SetClips` stores the list, resets the index and drops old events, so callbacks must be
 * registered after it. `LateUpdate` then shows the current frame when its interval has passed,
 * fires the event stored under that index and moves on. User callbacks may destroy the animator or
 * give it a new clip, so the code checks that it is still alive before it touches members again.
 */
#include "anim/SrcAnimator.h"

#include "engine/Log.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/UserCallback.h"
#include "engine/sprite/Resources.h"
#include "engine/sprite/SpriteRenderer.h"
#include "engine/ui/Image.h"
#include "util/UtilsExtend.h"

namespace keel {

namespace {

constexpr const char* kEventNow = "frame img length is 0,so this event is happened now";

}  // namespace

// ---- EventFrame ----

std::shared_ptr<EventFrame> EventFrame::Get(std::function<void()> a, bool del) {
    auto event = std::make_shared<EventFrame>();
    event->a = std::move(a);
    event->invokeDel = del;
    return event;
}

bool EventFrame::Invoke() {
    if (a) {
        a();
        return invokeDel;
    }
    engine::LogError("empty");
    return true;
}

// ---- SrcAnimator ----

void SrcAnimator::Awake() {
    Init();
}

void SrcAnimator::Init() {
    if (inited) return;
    // Set before any loading, because `SetClips` below calls `Init` again and would otherwise
    // recurse.
    inited = true;
    engine::SceneObject* object = sceneObject();
    if (object->rectTransform()) {
        auto* img = object->GetComponent<engine::Image>();
        if (!img) img = object->AddComponent<engine::Image>();
        imageTarget = img;
        isVisible = true;  // UI images get no visibility notifications
    } else {
        auto* renderer = object->GetComponent<engine::SpriteRenderer>();
        if (!renderer) renderer = object->AddComponent<engine::SpriteRenderer>();
        renderTarget = renderer;
        isVisible = false;
    }
    if (!path.empty()) {
        const SpriteArray loaded = engine::Resources::LoadAllSprites(path);
        // Twice the sprite count per second makes a cycle last half a second: 8 sprites run at 16
        // frames per second.
        SetClips(&loaded, 2.0f * static_cast<float>(loaded.size()), true);
    }
}

void SrcAnimator::Show(const std::shared_ptr<engine::Sprite>& sprite) {
    if (auto* img = imageTarget.get()) img->SetSprite(sprite);
    if (auto* renderer = renderTarget.get()) renderer->SetSprite(sprite);
}

SrcAnimator& SrcAnimator::SetClips(const SpriteArray* clips, float speed, bool loop) {
    // Makes sure a target exists before the first sprite is shown, even when the caller comes
    // before `Awake`. A clip loaded from `path` on the way is replaced below.
    Init();
    clipCount = 0;
    if (!clips || UtilsExtend::Count(*clips) == 0) {
        clipList.reset();
        keyFramePool.clear();
        return *this;
    }
    clipList = *clips;
    clipCount = static_cast<int>(clipList->size());
    Show((*clipList)[0]);
    // Avoids dividing by zero: 12 sprites then run at 12 frames per second.
    if (speed == 0) speed = static_cast<float>(clipCount);
    speedTime = 1.0f / speed;
    looping = loop;
    keyFramePool.clear();
    // Outside a frame callback, the next due update shows frame 0 once more, and that is when an
    // event on frame 0 fires.
    frame = 0;
    return *this;
}

SrcAnimator& SrcAnimator::SetSpeed(float secFrame) {
    // Converts a rate into an interval, so 4 becomes 0.25 seconds. Zero has no special meaning
    // here, unlike in `SetClips`, and must not be passed.
    speedTime = 1.0f / secFrame;
    return *this;
}

SrcAnimator& SrcAnimator::Loop(bool loop) {
    looping = loop;
    return *this;
}

SrcAnimator& SrcAnimator::SetPath(std::string value) {
    // Only stored here; `Init` reads it once, so it has to be set before that.
    path = std::move(value);
    return *this;
}

bool SrcAnimator::InvokeNow(const std::function<void()>& a) {
    engine::LogWarning(kEventNow);
    if (!a) return true;
    return engine::CallUserThenAlive(engine::Handle<SrcAnimator>(this), "SrcAnimator event", a);
}

SrcAnimator& SrcAnimator::OnEvent(int frameCnt, std::function<void()> a, bool endDel) {
    // Without a clip no frame would ever fire the callback, so it runs at once.
    if (!clipList || clipCount == 0) {
        InvokeNow(a);
        return *this;
    }
    // An event already waiting at this frame fires early instead of being lost, then the new one
    // takes its place. The index is not checked against the clip: one beyond the last frame stays
    // pending.
    auto old = keyFramePool.find(frameCnt);
    if (old != keyFramePool.end()) {
        // Removed before it runs, so a callback that registers at the same frame cannot loop.
        auto previous = old->second;
        keyFramePool.erase(old);
        // A callback that destroyed this animator leaves nothing to register with.
        if (!InvokeEvent(*previous, nullptr)) return *this;
    }
    keyFramePool[frameCnt] = EventFrame::Get(std::move(a), endDel);
    return *this;
}

bool SrcAnimator::InvokeEvent(EventFrame& event, bool* remove) {
    const engine::Handle<SrcAnimator> self(this);
    bool result = true;
    // After this call only locals and the caller's flag are touched, since the object itself may
    // be gone.
    const bool lives =
        engine::CallUserThenAlive(self, "SrcAnimator event", [&] { result = event.Invoke(); });
    if (remove) *remove = result;
    return lives;
}

SrcAnimator& SrcAnimator::OnHalf(std::function<void()> a, bool endDel) {
    // With 8 frames the event sits on index 4, with 3 on index 1; shorter clips run the callback
    // at once.
    if (clipList && clipCount > 2) return OnEvent(clipCount / 2, std::move(a), endDel);
    InvokeNow(a);
    return *this;
}

SrcAnimator& SrcAnimator::OnComplete(std::function<void()> a, bool endDel) {
    // Fires when the last frame appears, not when its interval ends. Without looping the index
    // stays there, so a repeating event fires again at every interval.
    if (clipList && clipCount >= 1) return OnEvent(clipCount - 1, std::move(a), endDel);
    InvokeNow(a);
    return *this;
}

SrcAnimator& SrcAnimator::setNativeSize(float rate) {
    return setNativeSize(engine::Vector3(rate, rate, rate));
}

SrcAnimator& SrcAnimator::setNativeSize(const engine::Vector3& size) {
    if (auto* img = imageTarget.get()) {
        // The image first takes its sprite's size, then the scale applies on top; a world sprite
        // is only scaled.
        img->SetNativeSize();
        img->transform()->SetLocalScale(size);
    } else if (renderTarget) {
        transform()->SetLocalScale(size);
    }
    return *this;
}

void SrcAnimator::LateUpdate() {
    if (!clipList || clipCount < 1 || (!isVisible && keyFramePool.empty())) return;
    const float now = engine::Time::timeSinceLevelLoad();
    // The clock restarts with every scene load; an animator that survived the switch measures
    // from the load instead of standing still until the clock passes the old scene's time.
    if (now < lastTime) lastTime = 0;
    if (now - lastTime < speedTime) return;
    // Taking the current time drops any remainder: with an interval of 0.1 and updates every 0.06
    // seconds, frames change every 0.12. A long pause advances one frame and skips none.
    lastTime = now;
    if (frame < 0 || frame >= clipCount) frame = 0;

    const std::shared_ptr<engine::Sprite> sprite = (*clipList)[static_cast<size_t>(frame)];
    Show(sprite);

    auto found = keyFramePool.find(frame);
    if (found != keyFramePool.end()) {
        // This copy keeps the event alive while it runs, even if its callback clears the pool.
        const std::shared_ptr<EventFrame> event = found->second;
        bool remove = false;
        if (!InvokeEvent(*event, &remove)) return;  // the callback destroyed this animator
        // The callback may have replaced this event or the whole clip; only the event that
        // fired is removed.
        if (remove) {
            auto again = keyFramePool.find(frame);
            if (again != keyFramePool.end() && again->second == event) keyFramePool.erase(again);
        }
    }

    // Advances after the event, also when the event set a new clip (that one goes on at frame 1).
    if (frame < clipCount - 1) {
        ++frame;
    } else if (looping) {
        frame = 0;
    }
}

void SrcAnimator::OnDestroy() {
    // Releases whatever the callbacks captured.
    keyFramePool.clear();
}

void SrcAnimator::OnBecameVisible() {
    // UI objects have no render target, so their flag stays true as `Init` set it.
    if (renderTarget) isVisible = true;
}

void SrcAnimator::OnBecameInvisible() {
    if (renderTarget) isVisible = false;
}

}  // namespace keel
