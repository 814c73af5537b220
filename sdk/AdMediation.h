// The port to an ad-mediation SDK: exactly what the rewarded-video bridge (AdHelper) relies on.
// A real SDK plugs in by implementing AdMediation and installing it; SimulatedAdMediation.h is
// the scripted side for machines without one.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace keel::sdk {

// The privacy configuration handed over before set-up.
struct AdPrivacy {
    bool limitPersonalisedAds = false;
    bool canUseLocation = false;
    double longitude = 0;
    double latitude = 0;
    bool isMinor = false;
    bool limitProgrammaticAds = false;
    bool limitCaid = false;
    bool canReadPhoneState = false;
    bool canReadWifiState = false;
    bool canWriteExternalStorage = false;
    bool canReadAppList = false;
    std::string appList;
    std::string deviceImei;
    std::string deviceImeis;
    std::string oaid;
    std::string androidId;
    std::string macAddress;
    bool canUseOaid = false;
    bool canUseAndroidId = false;
    bool canUseMacAddress = false;
};

struct AdSetup {
    std::string appId;
    std::string appName;
    bool debugLog = false;
};

struct RewardedAdRequest {
    std::string unitId;
    std::string rewardName;
    int rewardAmount = 0;
    std::string userId;
    std::string mediaExtra;
    int imageWidth = 0;
    int imageHeight = 0;
    bool express = false;  // an express (template-rendered) ad where the SDK can
};

// What the SDK reports; delivered on the main thread (the SDK's dispatcher's job).
struct AdNotifications {
    std::function<void()> loaded;                   // a rewarded video is loaded and ready
    std::function<void()> rewardVerified;           // the shown video's reward is verified
    std::function<void(const std::string&)> error;  // load, render, playback or show failed
};

class AdMediation {
public:
    virtual ~AdMediation() = default;

    virtual void SetPrivacy(const AdPrivacy& privacy) = 0;
    virtual void Setup(const AdSetup& setup) = 0;
    // Replaces the notification handlers.
    virtual void SetNotifications(AdNotifications notifications) = 0;
    virtual void LoadRewardedAd(const RewardedAdRequest& request) = 0;
    virtual bool IsRewardedAdReady() const = 0;
    // Shows the ready video (using it up).
    virtual void ShowRewardedAd() = 0;

    // The SDK the game uses, process-wide; InvalidOperationError when none is installed.
    static void Install(std::shared_ptr<AdMediation> sdk);
    static std::shared_ptr<AdMediation> Current();
};

}  // namespace keel::sdk
