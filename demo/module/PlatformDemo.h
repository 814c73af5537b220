// The demo module's platform part: logs in through the channel SDK bridge (AndroidDelegate),
// reports the role, signs in through the store login (LoginInvoker), then shows one rewarded ad
// (AdHelper) and calls onFinished. On these machines the simulated SDK sides answer, as the
// settings script them (demo/settings.json); a step that fails is logged and the demo goes on,
// and when no ad is ready within kAdTimeoutSec (real time) it goes on without one.
#pragma once

#include <functional>
#include <string>

#include "engine/Component.h"

namespace keel::engine {
class SceneObject;
}

namespace keel::demo {

class PlatformDemo : public engine::Component {
public:
    static constexpr float kAdTimeoutSec = 20;

    std::function<void()> onFinished;

    void Start() override;
    void Update() override;

private:
    void ChannelLogin();
    void StoreLogin();
    void ShowRewardedAd();
    void Finish();

    float adAskedAt = -1;
    bool finished = false;
};

// Runs the platform part before `next` starts: `next` stays inactive until the platform part
// has finished.
void RunPlatformDemoBefore(engine::SceneObject* next);

}  // namespace keel::demo
