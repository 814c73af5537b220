// Rewarded videos for the game logic: sets up the ad-mediation SDK (sdk::AdMediation) with a
// fixed privacy configuration, keeps one rewarded video loaded, reloads it once shown or an hour
// old, retries failed loads a limited number of times, and reports reward, readiness and errors
// through callbacks. A component on a scene object of the game.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/Component.h"
#include "engine/Handle.h"

namespace keel {

class AdHelper : public engine::Component {
public:
    // Empty means: the setting ads.unitId (ads.appId for AppId, ads.appName for the name).
    static std::string UnitID;
    static std::function<void()> onCached;
    static engine::Handle<AdHelper> instance;
    static bool initSdk;
    static std::string AppId;
    static std::string AppName;  // kept for the game logic; the set-up reads ads.appName
    static std::function<void(const std::string&)> adError;
    static int64_t RetrySec;
    static constexpr int _retryTime = 2;

    std::function<void()> played;
    int64_t lastLoadTime = 0;
    int64_t lastInvokeTime = 0;
    int retryTime = _retryTime;
    float OneHourSec = 3600;

    static void InitSDK();
    void ShowAd(std::function<void()> played, std::function<void(const std::string&)> error);
    static void ListenError(std::function<void(const std::string&)> err);
    // The signing certificate's SHA-1 fingerprint, from the ad SDK's Android-side utility class.
    static std::string GetSha(bool fast);
    static void ShareGame(const std::string& msg);
    void loadAd();
    void Init();

    void Awake() override;
    void Start() override;
    void Update() override;

    // Current UTC time in whole seconds since the Unix epoch (the engine's wall clock).
    static int64_t NowSec();

private:
    void OnLoaded();
    void OnRewardVerified();
};

}  // namespace keel
