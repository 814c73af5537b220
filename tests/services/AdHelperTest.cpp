// Rewarded ads on a manual clock: the set-up, the reload check's 60-frame, 15-second and
// one-hour rules, the retry budget, and the reward arriving when the SDK verifies it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PlatformFixture.h"
#include "engine/Handle.h"
#include "engine/SceneObject.h"
#include "sdk/AdMediation.h"
#include "services/AdHelper.h"

namespace keel {
namespace {

using engine::LogLevel;

// Drives AdHelper through a simulated SDK and a clock the test steps by hand, so that load and
// show results arrive on known frames. Start installs the scripted SDK, sets it up, adds the
// component and runs frame 0; StepThrough then moves `frame` on to the number a test names. Script
// entries are taken in order, one for each request, with the delay in seconds after the @. InitSDK
// comes before the component's first frame, since the reload check loads nothing until the set-up
// is done. The last test swaps in an SDK that answers inside the call.
class AdHelperTest : public test::PlatformWorld {
protected:
    AdHelper* ad = nullptr;
    int64_t frame = 0;  // frames stepped so far

    void Start(const test::Scripts& scripts, float dt = 1.0f / 60) {
        Install(scripts);
        AdHelper::InitSDK();
        ad = engine::SceneObject::Create("Ads")->AddComponent<AdHelper>();
        // Frames count from 0, so this runs one frame and leaves `frame` at 1.
        StepThrough(0, dt);
    }
    // Steps until frame `last` (counted from 0) has run.
    void StepThrough(int64_t last, float dt = 1.0f / 60) {
        // Runs only the frames still missing: after Start, StepThrough(899) steps 899 more times,
        // and a `last` already passed steps none.
        while (frame <= last) {
            world.Step(dt);
            ++frame;
        }
    }
    size_t loads() const { return sides.ads->loadRequests().size(); }
};

TEST_F(AdHelperTest, SetUpHandsOverTheSettingsAndThePrivacyConfiguration) {
    Install();
    AdHelper::InitSDK();
    ASSERT_TRUE(AdHelper::initSdk);
    const auto& setup = sides.ads->setup();
    EXPECT_EQ(setup.appId, "app-7");
    EXPECT_EQ(setup.appName, "Keel test");
    EXPECT_TRUE(setup.debugLog);
    const auto& p = sides.ads->privacy();
    EXPECT_FALSE(p.limitPersonalisedAds);
    EXPECT_FALSE(p.canUseLocation);
    EXPECT_DOUBLE_EQ(p.longitude, 0.5);
    EXPECT_DOUBLE_EQ(p.latitude, 0.5);
    EXPECT_TRUE(p.isMinor);
    EXPECT_FALSE(p.canReadPhoneState);
    EXPECT_TRUE(p.canReadWifiState);
    EXPECT_TRUE(p.canWriteExternalStorage);
    EXPECT_FALSE(p.canReadAppList);
    for (const auto* text :
         {&p.appList, &p.deviceImei, &p.deviceImeis, &p.oaid, &p.androidId, &p.macAddress})
        EXPECT_EQ(*text, "value");
    EXPECT_FALSE(p.canUseOaid || p.canUseAndroidId || p.canUseMacAddress);
    EXPECT_EQ(world.log().Count(LogLevel::Error, "ad-mediation SDK set up"), 1);

    // The game logic's own id wins over the setting.
    AdHelper::AppId = "mine";
    // A second InitSDK is not ignored: the SDK receives a new set-up that carries the changed id.
    AdHelper::InitSDK();
    EXPECT_EQ(sides.ads->setup().appId, "mine");
}

TEST_F(AdHelperTest, WithoutAnApplicationIdTheSdkIsNotSetUp) {
    Install();
    // Install supplies an id, so the setting has to go after Install and before InitSDK reads it.
    engine::Settings::Global().Remove("ads.appId");
    AdHelper::InitSDK();
    EXPECT_FALSE(AdHelper::initSdk);
    EXPECT_FALSE(sides.ads->isSetUp());
    EXPECT_TRUE(world.log().Contains(LogLevel::Error, "no application id"));
}

TEST_F(AdHelperTest, TheRequestCarriesTheUnitAndTheFixedReward) {
    Start({});
    ASSERT_GE(loads(), 1u);
    const auto& request = sides.ads->loadRequests()[0];
    EXPECT_EQ(request.unitId, "unit-9");
    EXPECT_EQ(request.rewardName, "金币");
    EXPECT_EQ(request.rewardAmount, 1);
    EXPECT_EQ(request.imageWidth, 1080);
    EXPECT_EQ(request.imageHeight, 1920);
    EXPECT_TRUE(request.express);
}

TEST_F(AdHelperTest, FailedLoadsAreRetriedTwiceFifteenSecondsApartOnEverySixtiethFrame) {
    std::vector<std::string> errors;
    // Registered before Start, because the first loads are made and fail while Start runs; later
    // registration would miss their errors.
    AdHelper::ListenError([&](const std::string& e) { errors.push_back(e); });
    // The budget uses up three of these failures. The fourth answers the load that follows the
    // refused show at the end of the test.
    Start({.adLoads = "fail:no fill@0,fail:no fill@0,fail:no fill@0,fail@0,fail@0"});
    // Frame 0: the load before the first frame, and the first check loads at once.
    EXPECT_EQ(loads(), 2u);
    StepThrough(899);  // 15 s have passed at frame 899, but it is no multiple of 60
    EXPECT_EQ(loads(), 2u);
    StepThrough(900);
    EXPECT_EQ(loads(), 3u) << "the second retry";
    // Frame 3000 is 35 s after the load at frame 900, so two more 15-second waits have run out and
    // only the spent budget holds back a load.
    StepThrough(3000);
    EXPECT_EQ(loads(), 3u) << "the budget is spent: the initial load and two retries";
    EXPECT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "no fill");
    EXPECT_EQ(ad->retryTime, 0);

    // A refused show restores the budget; the next check loads again.
    int failed = 0;
    ad->ShowAd([] { ADD_FAILURE() << "nothing was shown"; }, [&](const std::string&) { ++failed; });
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(ad->retryTime, AdHelper::_retryTime);
    // Checks fall on multiples of 60. The next one after frame 3000 is 3060 = 51 * 60, so nothing
    // may load up to 3059, even though the budget is back and the wait is long over.
    StepThrough(3059);
    EXPECT_EQ(loads(), 3u);
    StepThrough(3060);
    EXPECT_EQ(loads(), 4u);
}

TEST_F(AdHelperTest, ShowAdWithNothingLoadedReportsOnceAndRestoresASpentBudget) {
    Start({.adLoads = "fail@5"});
    int played = 0;
    std::vector<std::string> errors;
    struct Case {
        int budgetBefore;
        int budgetAfter;
    };
    // Only a budget of 0 or less is reset to 2. One retry left stays one, so repeated taps on the
    // show button can't add retries. The world isn't stepped inside the loop, so each case sees
    // the state that frame 0 left.
    for (const Case c : {Case{0, 2}, Case{-1, 2}, Case{1, 1}, Case{2, 2}}) {
        errors.clear();
        // Cleared for each case, so that the count of 1 below means one log line per refused show.
        world.log().Clear();
        ad->retryTime = c.budgetBefore;
        ad->ShowAd([&] { ++played; }, [&](const std::string& e) { errors.push_back(e); });
        EXPECT_EQ(errors, std::vector<std::string>{"广告加载中，请稍等片刻"});
        EXPECT_EQ(ad->retryTime, c.budgetAfter) << "budget before " << c.budgetBefore;
        EXPECT_EQ(world.log().Count(LogLevel::Error, "广告加载中"), 1);
    }
    ad->ShowAd(nullptr, nullptr);  // no callbacks given: nothing to call
    // Ten more seconds, to prove that a refused show is not kept and played once an ad arrives.
    StepThrough(600);
    EXPECT_EQ(played, 0);
    EXPECT_EQ(sides.ads->showCount(), 0);
}

TEST_F(AdHelperTest, ALoadedAdIsKeptForAnHour) {
    int cached = 0;
    AdHelper::onCached = [&] { ++cached; };
    // The age limit is measured in seconds but checked by frame count, so long frames reach an
    // hour in about 3,660 steps instead of 216,000.
    Start({}, 1.0f);  // one-second frames: a check a minute
    StepThrough(1);
    EXPECT_EQ(cached, 2) << "the initial load and the first check both loaded";
    EXPECT_EQ(world.log().Count(LogLevel::Error, "加载成功"), 2);
    EXPECT_EQ(ad->retryTime, AdHelper::_retryTime);
    const size_t before = loads();
    StepThrough(3659, 1.0f);  // the ad, loaded at frame 1, is 3658 s old at the last check
    EXPECT_EQ(loads(), before);
    // Checks run at frames 3600 and 3660. At 3600 the ad from frame 1 is about 3599 s old, just
    // under the hour, so it is kept; 3660 is the first check that finds it past 3600 s.
    StepThrough(3660, 1.0f);
    EXPECT_EQ(loads(), before + 1) << "an hour old: loaded anew";
    EXPECT_EQ(ad->lastLoadTime, 0) << "a reload was started: no loaded ad is held";
}

TEST_F(AdHelperTest, AfterAShowTheNextLoadWaitsFifteenSecondsFromTheLastAttempt) {
    Start({.adShows = "reward@1"});
    // The check at frame 60 has passed by now and found an ad held, so `before` is a settled
    // count.
    StepThrough(119);
    ASSERT_TRUE(sides.ads->IsRewardedAdReady());
    const size_t before = loads();
    int played = 0;
    ad->ShowAd([&] { ++played; }, [](const std::string&) { ADD_FAILURE() << "an ad was ready"; });
    EXPECT_EQ(sides.ads->showCount(), 1);
    // The load time is zeroed as soon as the show starts, not when the reward arrives, so the used
    // ad no longer counts as held.
    EXPECT_EQ(ad->lastLoadTime, 0);
    EXPECT_EQ(played, 0) << "the reward waits for the SDK's verification";
    StepThrough(200);  // the playback second is over
    EXPECT_EQ(played, 1);
    EXPECT_EQ(world.log().Count(LogLevel::Error, "广告已展示"), 1);
    StepThrough(899);
    EXPECT_EQ(loads(), before) << "the last attempt was at frame 0";
    // The wait runs from the last load, not from the show: 900 is the first multiple of 60 at
    // least 15 s after frame 0. Counted from the show at about frame 120, the load would come much
    // later.
    StepThrough(900);
    EXPECT_EQ(loads(), before + 1);
}

TEST_F(AdHelperTest, TheReloadCheckWaitsForTheSetUp) {
    Install({.adLoads = "fail@0"});
    ad = engine::SceneObject::Create("Ads")->AddComponent<AdHelper>();
    // Thirty seconds, long enough for both retries if the check ran. InitSDK was never called, so
    // it doesn't.
    StepThrough(1800);
    EXPECT_EQ(loads(), 1u) << "only the load before the first frame, dropped by the SDK";
}

TEST_F(AdHelperTest, SigningFingerprintAndSharingGoThroughTheUtilityClass) {
    Install();
    engine::Settings::Global().Set("android.signingCertificate", "abc");
    // SHA-1("abc") = a9993e36 4706816a ba3e2571 7850c26c 9cd0d89d
    const std::string expected = "A9:99:3E:36:47:06:81:6A:BA:3E:25:71:78:50:C2:6C:9C:D0:D8:9D";
    EXPECT_EQ(AdHelper::GetSha(true), expected);
    // The flag makes no difference to the text: both values give upper-case byte pairs joined by
    // colons.
    EXPECT_EQ(AdHelper::GetSha(false), expected);
    engine::Settings::Global().Remove("android.signingCertificate");
    AdHelper::ShareGame("come and play");
    EXPECT_EQ(sides.shared->texts, std::vector<std::string>{"come and play"});
    // With the Android side gone the call throws instead of returning an empty fingerprint.
    sdk::UninstallSimulatedSides();
    EXPECT_THROW(AdHelper::GetSha(true), engine::AndroidError);
}

// An SDK that reports its failures from inside the call that failed, as a real one may.
class SynchronousAds final : public sdk::AdMediation {
public:
    // False sends the helper's reload check into LoadRewardedAd; true lets ShowAd get as far as
    // ShowRewardedAd.
    bool ready = false;
    int loads = 0;
    void SetPrivacy(const sdk::AdPrivacy&) override {}
    void Setup(const sdk::AdSetup&) override {}
    void SetNotifications(sdk::AdNotifications n) override { notify = std::move(n); }
    void LoadRewardedAd(const sdk::RewardedAdRequest&) override {
        ++loads;
        // Runs the listener before this call returns, so the helper that made the call may already
        // be destroyed when control comes back to it.
        if (notify.error) notify.error("no fill");
    }
    bool IsRewardedAdReady() const override { return ready; }
    void ShowRewardedAd() override {
        if (notify.error) notify.error("render failed");
    }

private:
    sdk::AdNotifications notify;
};

TEST_F(AdHelperTest, AnErrorListenerMayDestroyTheHelperInsideTheSdkCall) {
    struct Case {
        const char* name;
        bool show;  // else the reload check's load
    };
    for (const Case c : {Case{"show", true}, Case{"reload", false}}) {
        SCOPED_TRACE(c.name);
        Install();
        auto ads = std::make_shared<SynchronousAds>();
        sdk::AdMediation::Install(ads);
        // No wait between attempts, so the very next 60-frame check may load again.
        AdHelper::RetrySec = 0;
        AdHelper::InitSDK();
        auto* object = engine::SceneObject::Create("Ads");
        ad = object->AddComponent<AdHelper>();
        const engine::Handle<AdHelper> alive(ad);
        // The first frame's failures happen before the listener below exists. They neither destroy
        // the object nor count in `errors`.
        world.Step();
        std::vector<std::string> errors;
        AdHelper::ListenError([&](const std::string& e) {
            errors.push_back(e);
            engine::DestroyImmediate(object);
        });
        if (c.show) {
            ads->ready = true;
            ad->ShowAd([] {}, nullptr);
        } else {
            // 120 frames hold at least one 60-frame check. The handle turns false once the
            // listener has destroyed the helper, which ends the loop.
            for (int i = 0; i < 120 && alive; ++i)
                world.Step();
        }
        EXPECT_FALSE(alive);
        EXPECT_EQ(errors.size(), 1u);
        // The listener holds references to this pass's `errors` and `object`, so it must be
        // dropped before they go out of scope.
        AdHelper::ListenError(nullptr);
    }
}

}  // namespace
}  // namespace keel
