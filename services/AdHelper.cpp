/*
 * Drives a rewarded video through the installed ad-mediation SDK: load, show, reward, reload.
 * InitSDK configures the SDK and sets the flag without which Update does nothing. Start registers
 * the notification handlers and requests the first video; OnLoaded then stamps the load time and
 * refills the retry budget. Update and ShowAd share that state: a zero load time means a new video
 * is due, and the budget limits how many loads Update may request.
 */
#include "services/AdHelper.h"

#include <chrono>
#include <utility>

#include "engine/Assert.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/Time.h"
#include "engine/UserCallback.h"
#include "engine/android/AndroidObject.h"
#include "sdk/AdMediation.h"
#include "sdk/SignUtil.h"

namespace keel {

std::string AdHelper::UnitID;
std::function<void()> AdHelper::onCached;
engine::Handle<AdHelper> AdHelper::instance;
bool AdHelper::initSdk = false;
std::string AdHelper::AppId;
std::string AdHelper::AppName;
std::function<void(const std::string&)> AdHelper::adError;
// Least number of seconds between two loads requested by Update.
int64_t AdHelper::RetrySec = 15;

namespace {

std::string FieldOrSetting(const std::string& field, const char* key) {
    return field.empty() ? engine::Settings::Global().GetString(key) : field;
}

sdk::AdPrivacy Privacy() {
    sdk::AdPrivacy p;
    p.limitPersonalisedAds = false;
    p.canUseLocation = false;
    p.longitude = 0.5;
    p.latitude = 0.5;
    p.isMinor = true;
    p.limitProgrammaticAds = false;
    p.limitCaid = false;
    p.canReadPhoneState = false;
    p.canReadWifiState = true;
    p.canWriteExternalStorage = true;
    p.canReadAppList = false;
    p.appList = p.deviceImei = p.deviceImeis = p.oaid = p.androidId = p.macAddress = "value";
    p.canUseOaid = false;
    p.canUseAndroidId = false;
    p.canUseMacAddress = false;
    return p;
}

}  // namespace

int64_t AdHelper::NowSec() {
    using namespace std::chrono;
    return duration_cast<seconds>(engine::Time::WallNow().time_since_epoch()).count();
}

// The flag is set last, so a missing application id, or an exception because no SDK is installed,
// leaves Update idle.
void AdHelper::InitSDK() {
    KEEL_ASSERT_MAIN_THREAD();
    const std::string appId = FieldOrSetting(AppId, "ads.appId");
    if (appId.empty()) {
        // Setting the SDK up without an application id only fails later, out of sight.
        engine::LogError(
            "AdHelper.InitSDK: no application id (AdHelper::AppId or the setting "
            "ads.appId); the ad SDK is not set up");
        return;
    }
    auto ads = sdk::AdMediation::Current();
    ads->SetPrivacy(Privacy());
    ads->Setup(sdk::AdSetup{appId, engine::Settings::Global().GetString("ads.appName"), true});
    engine::LogError("AdHelper.InitSDK: ad-mediation SDK set up for app id " + appId);
    initSdk = true;
}

void AdHelper::ListenError(std::function<void(const std::string&)> err) {
    adError = std::move(err);
}

void AdHelper::Awake() {
    instance = this;
}

void AdHelper::Start() {
    Init();
    loadAd();
}

// The SDK keeps these handlers and may call them after the component is destroyed, so they capture
// a handle and test it instead of holding a bare pointer. The error handler needs only the static
// listener and works without a live component.
void AdHelper::Init() {
    engine::Handle<AdHelper> self(this);
    sdk::AdNotifications notifications;
    notifications.loaded = [self] {
        if (self) self->OnLoaded();
    };
    notifications.rewardVerified = [self] {
        if (self) self->OnRewardVerified();
    };
    notifications.error = [](const std::string& text) {
        // Calling a copy keeps the function alive even if the listener replaces adError through
        // ListenError while it runs.
        auto listener = adError;
        if (listener) engine::CallUser("AdHelper.adError", [&] { listener(text); });
    };
    sdk::AdMediation::Current()->SetNotifications(std::move(notifications));
}

// The members are updated before the callback because onCached may destroy this component; nothing
// after the callback touches a member.
void AdHelper::OnLoaded() {
    lastLoadTime = NowSec();
    retryTime = _retryTime;
    auto cached = onCached;
    if (cached) engine::CallUser("AdHelper.onCached", cached);
    engine::LogError("加载成功");
}

void AdHelper::OnRewardVerified() {
    // Copied because the callback may call ShowAd, which assigns a new function to played.
    auto reward = played;
    if (reward) engine::CallUser("AdHelper.played", reward);
    engine::LogError("广告已展示");
}

void AdHelper::loadAd() {
    sdk::RewardedAdRequest request;
    request.unitId = FieldOrSetting(UnitID, "ads.unitId");
    request.rewardName = "金币";
    request.rewardAmount = 1;
    request.userId = "user123";
    request.mediaExtra = "media_extra";
    request.imageWidth = 1080;
    request.imageHeight = 1920;
    request.express = true;
    sdk::AdMediation::Current()->LoadRewardedAd(request);
}

// Stores the reward callback only when a video is ready. Otherwise the callback is dropped, the
// caller gets the error text, and a spent retry budget is refilled so that Update can try loading
// again.
void AdHelper::ShowAd(std::function<void()> playedCall,
                      std::function<void(const std::string&)> error) {
    KEEL_ASSERT_MAIN_THREAD();
    auto ads = sdk::AdMediation::Current();
    if (ads->IsRewardedAdReady()) {
        played = std::move(playedCall);
        // The SDK may report a failure from inside the call, to a listener that destroys this.
        const engine::Handle<AdHelper> self(this);
        ads->ShowRewardedAd();
        // Zero makes the video's age exceed OneHourSec, so Update requests the next one at a later
        // check if the budget allows.
        if (self) lastLoadTime = 0;
        return;
    }
    engine::LogError("广告加载中");
    // The budget is this component's own: the error callback may destroy it.
    const engine::Handle<AdHelper> self(this);
    if (error && !engine::CallUserThenAlive(self, "AdHelper.ShowAd error",
                                            [&] { error("广告加载中，请稍等片刻"); })) {
        return;
    }
    if (retryTime <= 0) retryTime = _retryTime;
}

// Checks once every 60 frames whether a load is due. With lastLoadTime 1000 seconds ago, 1000 <
// 3600 and nothing happens; with lastLoadTime 0 the age is decades and the check passes. A budget
// of 2 then allows one load now and another at least 15 seconds later, after which Update stops
// until OnLoaded or ShowAd refills the budget.
void AdHelper::Update() {
    if (!initSdk || engine::Time::frameCount() % 60 != 0) return;
    const int64_t now = NowSec();
    if (static_cast<float>(now - lastLoadTime) < OneHourSec || retryTime <= 0) return;
    if (now - lastInvokeTime < RetrySec) return;
    // The attempt is recorded before the load, since the component may no longer exist when loadAd
    // returns.
    lastInvokeTime = now;
    --retryTime;
    const engine::Handle<AdHelper> self(this);  // as in ShowAd: the load may fail inside the call
    loadAd();
    if (self) lastLoadTime = 0;
}

std::string AdHelper::GetSha(bool fast) {
    // An instance as the utility class expects to exist before its static calls.
    auto util = engine::AndroidObject::New(sdk::kSignUtilClass);
    (void)util;
    auto activity = engine::CurrentActivity();
    return engine::AndroidClass(sdk::kSignUtilClass)
        .CallStatic<std::string>(fast ? "getSHA1Fast" : "getSha1", activity);
}

void AdHelper::ShareGame(const std::string& msg) {
    KEEL_ASSERT_MAIN_THREAD();
    engine::AndroidObject::New(sdk::kSignUtilClass).Call("ShareGame", msg);
}

}  // namespace keel
