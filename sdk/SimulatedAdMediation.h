// The ad-mediation SDK on machines without one: loads and shows follow scripts, each answer
// arrives on the main thread after its delay, and everything the game asks is logged
// ("ad sdk: ..."). Settings (see docs/platform.md):
//   sdk.ads.load   outcomes ok | fail[:reason]      default ok@0.5
//   sdk.ads.show   outcomes reward | skip | fail[:reason]   default reward@1 (playback time)
#pragma once

#include <string>
#include <vector>

#include "sdk/AdMediation.h"
#include "sdk/Script.h"

namespace keel::sdk {

class SimulatedAdMediation final : public AdMediation {
public:
    // Scripts from the settings.
    SimulatedAdMediation();
    SimulatedAdMediation(Script loads, Script shows);
    ~SimulatedAdMediation() override;

    void SetPrivacy(const AdPrivacy& privacy) override;
    void Setup(const AdSetup& setup) override;
    void SetNotifications(AdNotifications notifications) override;
    void LoadRewardedAd(const RewardedAdRequest& request) override;
    bool IsRewardedAdReady() const override { return ready; }
    void ShowRewardedAd() override;

    // What the game asked, for tests.
    const std::vector<RewardedAdRequest>& loadRequests() const { return requests; }
    int showCount() const { return shows; }
    const AdSetup& setup() const { return setUp; }
    const AdPrivacy& privacy() const { return privacyGiven; }
    bool isSetUp() const { return setUpDone; }

private:
    Script loadScript;
    Script showScript;
    AdNotifications notify;
    std::vector<RewardedAdRequest> requests;
    AdSetup setUp;
    AdPrivacy privacyGiven;
    bool setUpDone = false;
    bool ready = false;
    int shows = 0;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

}  // namespace keel::sdk
