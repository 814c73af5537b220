/*
 * Chains three SDK steps by callback: both logins go on to the next step on success and on
 * failure, and a step whose SDK throws goes on from its catch block. The callbacks hold a Handle
 * to the component and test it before touching members, because an answer may come after the
 * component is gone. Update sets the time limit for the ad step, and the `finished` flag lets one
 * of the possible endings through.
 */
#include "PlatformDemo.h"

#include <exception>
#include <utility>

#include "engine/Handle.h"
#include "engine/Log.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/Transform.h"
#include "engine/UserCallback.h"
#include "services/AdHelper.h"
#include "services/AndroidDelegate.h"
#include "services/LoginInvoker.h"

namespace keel::demo {

void PlatformDemo::Start() {
    ChannelLogin();
}

void PlatformDemo::ChannelLogin() {
    engine::Handle<PlatformDemo> self(this);
    try {
        AndroidDelegate::Instance()->Login(
            [self](const std::string& sdkUID) {
                if (!self) return;
                engine::LogInfo("demo: channel login succeeded, user id " + sdkUID);
                AndroidDelegate::Instance()->SelectRole(
                    RoleInfo{"1", "demo-role-1", sdkUID, "demo-channel"});
                self->StoreLogin();
            },
            [self](const std::string& reason) {
                if (!self) return;
                engine::LogWarning("demo: channel login failed: " + reason);
                self->StoreLogin();
            });
    } catch (const std::exception& e) {
        engine::LogWarning(std::string("demo: no channel SDK: ") + e.what());
        StoreLogin();
    }
}

// Both handlers are set before Login is called, so an answer given during the call already finds
// them. They are static and can outlive this component, hence the handle.
void PlatformDemo::StoreLogin() {
    engine::Handle<PlatformDemo> self(this);
    // The access token is a credential: the demo shows that one arrived, never its text.
    LoginInvoker::tapCallBack = [self](const sdk::StoreAccessToken& token,
                                       const sdk::StoreProfile& profile) {
        if (!self) return;
        engine::LogInfo("demo: store login succeeded, player " + profile.name + " (token of " +
                        std::to_string(token.accessToken.size()) + " characters)");
        self->ShowRewardedAd();
    };
    LoginInvoker::onError = [self](const std::string& error) {
        if (!self) return;
        engine::LogWarning("demo: store login failed: " + error);
        self->ShowRewardedAd();
    };
    try {
        LoginInvoker::Login();
    } catch (const std::exception& e) {
        engine::LogWarning(std::string("demo: no store login: ") + e.what());
        ShowRewardedAd();
    }
}

void PlatformDemo::ShowRewardedAd() {
    engine::Handle<PlatformDemo> self(this);
    // Arms the limit in Update, before any call that may throw or answer.
    adAskedAt = engine::Time::realtimeSinceStartup();
    try {
        AdHelper::ListenError([](const std::string& error) {
            engine::LogInfo("demo: the ad SDK reports: " + error);
        });
        AdHelper::InitSDK();
        // Shown once the first video is ready.
        AdHelper::onCached = [self] {
            if (!self || self->finished || !AdHelper::instance) return;
            AdHelper::onCached = nullptr;
            engine::LogInfo("demo: a rewarded video is ready, showing it");
            // The reward callback ends the part. The error callback just logs, so after a failed
            // showing it is the limit in Update that leads to Finish.
            AdHelper::instance->ShowAd(
                [self] {
                    engine::LogInfo("demo: rewarded ad watched, reward granted");
                    if (self) self->Finish();
                },
                [](const std::string& error) { engine::LogInfo("demo: " + error); });
        };
        // Created last, with onCached already in place, so that a video reported early is not
        // missed.
        engine::SceneObject::Create("Ads", transform())->AddComponent<AdHelper>();
    } catch (const std::exception& e) {
        engine::LogWarning(std::string("demo: no ad SDK: ") + e.what());
        Finish();
    }
}

void PlatformDemo::Update() {
    // A negative adAskedAt means the ad step has not begun, so time spent in the logins does not
    // count. Asked at 12 s, the step is given up once the clock passes 32 s.
    if (finished || adAskedAt < 0) return;
    if (engine::Time::realtimeSinceStartup() - adAskedAt > kAdTimeoutSec) {
        engine::LogWarning("demo: no rewarded video was ready; going on without one");
        Finish();
    }
}

// The reward, a missing ad SDK and the time limit all end here, and the first one wins. The flag
// is set before onFinished runs, so a callback that leads back here returns at once. Clearing
// onCached keeps a late video from being shown.
void PlatformDemo::Finish() {
    if (finished) return;
    finished = true;
    AdHelper::onCached = nullptr;
    if (onFinished) engine::CallUser("PlatformDemo.onFinished", onFinished);
}

// `next` must not be null. The platform object is created beside it, not under it, so that it is
// not part of the subtree just made inactive. If `next` is destroyed in the meantime, the handle
// is empty and nothing is activated.
void RunPlatformDemoBefore(engine::SceneObject* next) {
    engine::Handle<engine::SceneObject> waiting(next);
    next->SetActive(false);
    auto* platform = engine::SceneObject::Create("PlatformDemo", next->transform()->parent())
                         ->AddComponent<PlatformDemo>();
    platform->onFinished = [waiting] {
        if (waiting) waiting->SetActive(true);
    };
}

}  // namespace keel::demo
