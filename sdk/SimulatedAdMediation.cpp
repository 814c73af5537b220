/*
 * Keeps the process-wide ad SDK and simulates one whose answers come from two scripts.
 * LoadRewardedAd takes a load step and schedules an answer that sets `ready` on "ok";
 * ShowRewardedAd needs that flag, clears it and schedules the outcome of a show step. Setup must
 * come before a load, or the load is dropped without a notification. Handlers are looked up in
 * `notify` when an answer is due, so the ones set last receive it.
 */
#include "sdk/SimulatedAdMediation.h"

#include <utility>

#include "engine/Errors.h"
#include "engine/InstalledService.h"
#include "engine/Log.h"
#include "engine/RunLater.h"
#include "engine/UserCallback.h"

namespace keel::sdk {
namespace {

// The slot is built on first use, so it exists for whichever of Install and Current runs first,
// even during static initialisation.
engine::InstalledService<AdMediation>& Slot() {
    static engine::InstalledService<AdMediation> slot;
    return slot;
}

}  // namespace

void AdMediation::Install(std::shared_ptr<AdMediation> sdk) {
    Slot().Install(std::move(sdk));
}

std::shared_ptr<AdMediation> AdMediation::Current() {
    auto sdk = Slot().Get();
    if (!sdk) throw engine::InvalidOperationError("no ad-mediation SDK is installed");
    return sdk;
}

SimulatedAdMediation::SimulatedAdMediation()
    : SimulatedAdMediation(
          Script::FromSetting("sdk.ads.load", {"ok", "", 0.5}, {"ok", "fail"}),
          Script::FromSetting("sdk.ads.show", {"reward", "", 1.0}, {"reward", "skip", "fail"})) {}

SimulatedAdMediation::SimulatedAdMediation(Script loads, Script shows)
    : loadScript(std::move(loads)), showScript(std::move(shows)) {}

// Scheduled answers share ownership of this flag, so it outlives the object. They must test it
// before they touch any member, because their `this` may be gone by then.
SimulatedAdMediation::~SimulatedAdMediation() {
    *alive = false;
}

void SimulatedAdMediation::SetPrivacy(const AdPrivacy& privacy) {
    privacyGiven = privacy;
    engine::LogInfo("ad sdk: privacy configuration received");
}

void SimulatedAdMediation::Setup(const AdSetup& setup) {
    setUp = setup;
    setUpDone = true;
    engine::LogInfo("ad sdk: set up for app id " + setup.appId + " (" + setup.appName + ")");
}

void SimulatedAdMediation::SetNotifications(AdNotifications notifications) {
    notify = std::move(notifications);
}

void SimulatedAdMediation::LoadRewardedAd(const RewardedAdRequest& request) {
    requests.push_back(request);
    engine::LogInfo("ad sdk: load a rewarded video for unit " + request.unitId);
    if (!setUpDone) {
        // As a real SDK does before its set-up: the load fails quietly.
        engine::LogInfo("ad sdk: not set up; the load is dropped");
        return;
    }
    // A new load withdraws a video that was already loaded: until the answer arrives, a show
    // reports that none is ready.
    ready = false;
    // The step is taken at the request, not when the answer is due, so requests use steps in call
    // order. With "ok@2,fail@1" and two loads in a row, the second load's failure is due first.
    const ScriptStep step = loadScript.Next();
    engine::RunLater(
        [this, life = alive, step] {
            if (!*life) return;
            if (step.outcome == "ok") {
                // Set before the handler runs, so a handler that shows the video straight away
                // finds it ready.
                ready = true;
                engine::LogInfo("ad sdk: rewarded video loaded");
                auto loaded = notify.loaded;  // the handler may replace this side
                if (loaded) engine::CallUser("ad loaded", loaded);
            } else {
                const std::string reason = step.value.empty() ? "no fill" : step.value;
                engine::LogInfo("ad sdk: load failed: " + reason);
                auto error = notify.error;
                if (error) engine::CallUser("ad error", [&] { error(reason); });
            }
        },
        step.delay);
}

void SimulatedAdMediation::ShowRewardedAd() {
    // Counted before the ready test, so refused shows are included in showCount.
    ++shows;
    // A refused show uses up no script step and reports its error without a delay. With
    // "reward,skip", the first show that finds a video still gets the reward.
    if (!ready) {
        engine::LogInfo("ad sdk: show asked with no video ready");
        auto error = notify.error;
        if (error) engine::CallUser("ad error", [&] { error("no video is ready"); });
        return;
    }
    // The video is spent before its outcome is known, so after a skip or a failure too, the next
    // show needs a new load.
    ready = false;
    const ScriptStep step = showScript.Next();
    engine::LogInfo("ad sdk: showing the rewarded video");
    engine::RunLater(
        [this, life = alive, step] {
            if (!*life) return;
            if (step.outcome == "reward") {
                engine::LogInfo("ad sdk: reward verified");
                auto rewarded = notify.rewardVerified;
                if (rewarded) engine::CallUser("ad reward", rewarded);
            } else if (step.outcome == "skip") {
                // A skip calls no handler; only the log tells of it.
                engine::LogInfo("ad sdk: video closed before the reward");
            } else {
                const std::string reason = step.value.empty() ? "playback failed" : step.value;
                engine::LogInfo("ad sdk: show failed: " + reason);
                auto error = notify.error;
                if (error) engine::CallUser("ad error", [&] { error(reason); });
            }
        },
        step.delay);
}

}  // namespace keel::sdk
