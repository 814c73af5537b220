// The timed-task scheduler component: one-shot tasks after a delay and round tasks at a fixed
// interval, on real (unscaled) time, so they run while the game's time scale is 0. Each frame
// it also calls the Escape handler while the key is held and reports touch drags. The task list,
// the audio sources and the handlers are static, served by whichever TaskHelper updates.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/Handle.h"
#include "engine/Math.h"
#include "engine/audio/AudioSource.h"
#include "util/BetterList.h"

namespace keel {

class TaskHelper : public engine::Component {
public:
    class GameTaskCell {
    public:
        std::function<void(GameTaskCell&)> call;
        float lastInvokeMills = 0;  // due time: seconds of real time since start
        float invokeGap = 0;        // seconds
        bool end = false;
        bool roundTask = false;

        // The task is dropped, unrun, when the scheduler next reaches it.
        void Cancel() { end = true; }

    private:
        friend class TaskHelper;
        // Set on the cells NewTask and NewRoundTask make, which outlive a call that lets go of
        // them (see TaskHelper.cpp); cells made elsewhere, copies included, are held by the pass
        // while they run.
        struct OwnFlag {
            bool set = false;
            OwnFlag() = default;
            OwnFlag(const OwnFlag&) {}
            OwnFlag& operator=(const OwnFlag&) { return *this; }
        };
        OwnFlag outlivesItsCall;
    };

    // A drag movement in screen pixels since the last report.
    using DragScreen = std::function<void(engine::Vector2)>;

    static inline std::vector<engine::Handle<engine::AudioSource>> sourceList;
    static inline BetterList<std::shared_ptr<GameTaskCell>> roundTaskList;
    static inline std::function<void()> escapeAction;
    static inline engine::Event<engine::Vector2> DragDelta;

    int64_t openPageSec = 0;
    engine::Vector2 lastPos;
    engine::Vector2 currentPos;
    float timer = 0;
    float offsetTime = 0.001f;

    // Runs `call` once, `waitMills` milliseconds from now.
    static std::shared_ptr<GameTaskCell> NewTask(float waitMills, std::function<void()> call);
    // Runs `call` in the next scheduler pass.
    static void NewTask(std::function<void()> call);
    // Runs `call` every `gap` milliseconds (at most once per frame), first after `gap`.
    static std::shared_ptr<GameTaskCell> NewRoundTask(float gap,
                                                      std::function<void(GameTaskCell&)> call);

    // An idle audio source of this object (a new one when every listed source plays), with
    // play-when-created and looping switched off.
    engine::AudioSource* GetAudioSource();

    // Reports the first touch's movement of this frame to DragDelta.
    void OnTouch();
    // Reports mouse drags (button 0) to DragDelta; for callers to run each frame on platforms
    // with a mouse.
    void OnMouseMove();

    void Update() override;
    std::string typeName() const override { return "TaskHelper"; }

private:
    static int SkipWaiting(int i, int n, float now);
    static std::shared_ptr<GameTaskCell>& TaskAt(int i);
    static std::shared_ptr<GameTaskCell> MakeCell();
};

// Calls onNearInvoke once when this object comes within one world unit of Target, never within
// the first second after the target was given.
class NearInvoke : public engine::Component {
public:
    std::function<void()> onNearInvoke;

    engine::Transform* Target() const { return _target.get(); }
    void SetTarget(engine::Transform* target);

    void OnEnable() override;
    void Update() override;
    std::string typeName() const override { return "NearInvoke"; }

private:
    engine::Handle<engine::Transform> _target;
    bool start = false;
    float lastTime = 0;
};

}  // namespace keel
