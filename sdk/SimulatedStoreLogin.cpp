/*
 * Keeps the process-wide store login SDK and simulates one around two tokens: `cached`, which
 * GetCachedToken offers, and `signedInToken`, which FetchProfile needs. A cached token that is
 * found, or a successful LoginInteractive, signs the player in; Logout clears both tokens. State
 * changes at the time of the call, and Complete delivers only the result after the delay.
 */
#include "sdk/SimulatedStoreLogin.h"

#include <utility>

#include "engine/Errors.h"
#include "engine/InstalledService.h"
#include "engine/Log.h"
#include "engine/RunLater.h"
#include "engine/Settings.h"
#include "engine/UserCallback.h"

namespace keel::sdk {
namespace {

engine::InstalledService<StoreLogin>& Slot() {
    static engine::InstalledService<StoreLogin> slot;
    return slot;
}

// Find keeps an absent setting apart from a present one, so the absence of a token can be told
// without a special text.
std::optional<std::string> CachedFromSettings() {
    return engine::Settings::Global().Find("sdk.store.cachedToken");
}

}  // namespace

void StoreLogin::Install(std::shared_ptr<StoreLogin> sdk) {
    Slot().Install(std::move(sdk));
}

std::shared_ptr<StoreLogin> StoreLogin::Current() {
    auto sdk = Slot().Get();
    if (!sdk) throw engine::InvalidOperationError("no store login SDK is installed");
    return sdk;
}

SimulatedStoreLogin::SimulatedStoreLogin()
    : SimulatedStoreLogin(
          CachedFromSettings(),
          Script::FromSetting("sdk.store.login", {"ok", "", 1.0}, {"ok", "fail"}),
          Script::FromSetting("sdk.store.profile", {"ok", "Player", 0.2}, {"ok", "fail"})) {}

SimulatedStoreLogin::SimulatedStoreLogin(std::optional<std::string> cachedToken, Script logins,
                                         Script profiles)
    : cached(std::move(cachedToken)),
      loginScript(std::move(logins)),
      profileScript(std::move(profiles)) {}

SimulatedStoreLogin::~SimulatedStoreLogin() {
    *alive = false;
}

// The same text gives an equal token each time, with the key id derived from it: "abc" gives
// "kid-abc".
StoreAccessToken SimulatedStoreLogin::MakeToken(const std::string& text) {
    return StoreAccessToken{"kid-" + text, text, "mac", "simulated-mac-key", {"public_profile"}};
}

// The template's body can stay in this file because it is private and called only from here. An
// empty `done` is skipped, and the shared flag drops completions that fall due after the object is
// destroyed.
template <class T>
void SimulatedStoreLogin::Complete(Done<T> done, StoreResult<T> result, double delay) {
    engine::RunLater(
        [life = alive, done = std::move(done), result = std::move(result)] {
            if (*life && done) engine::CallUser("store sdk completion", [&] { done(result); });
        },
        delay);
}

void SimulatedStoreLogin::Init(const std::string& clientId) {
    ++inits;
    client = clientId;
    engine::LogInfo("store sdk: initialised for client id " + clientId);
}

void SimulatedStoreLogin::GetCachedToken(Done<StoreAccessToken> done) {
    engine::LogInfo("store sdk: cached token asked");
    StoreResult<StoreAccessToken> result;
    if (cached) {
        // Finding a cached token signs the player in, so a profile can be fetched without a login
        // screen.
        signedInToken = cached;
        result.value = MakeToken(*cached);
    } else {
        result.error = "no cached access token";
    }
    Complete(std::move(done), std::move(result), 0);
}

void SimulatedStoreLogin::LoginInteractive(Done<StoreAccessToken> done) {
    ++screens;
    engine::LogInfo("store sdk: login screen shown");
    const ScriptStep step = loginScript.Next();
    StoreResult<StoreAccessToken> result;
    if (step.outcome == "ok") {
        // The counter rises only when an "ok" step names no token: "ok,ok:abc,ok" gives "token-1",
        // "abc" and "token-2".
        const std::string token =
            step.value.empty() ? "token-" + std::to_string(++issued) : step.value;
        // Both tokens are set before the delay runs, so a GetCachedToken made meanwhile already
        // finds the new one. A failed login leaves both as they were.
        cached = token;
        signedInToken = token;
        result.value = MakeToken(token);
    } else {
        result.error =
            "login failed: " + (step.value.empty() ? "cancelled by the player" : step.value);
    }
    Complete(std::move(done), std::move(result), step.delay);
}

void SimulatedStoreLogin::FetchProfile(Done<StoreProfile> done) {
    engine::LogInfo("store sdk: profile asked");
    // Taken before the sign-in test, so a fetch with no player signed in still uses up a step.
    // With "fail,ok", a signed-out fetch consumes "fail" and the next one, once signed in,
    // succeeds.
    const ScriptStep step = profileScript.Next();
    StoreResult<StoreProfile> result;
    if (!signedInToken) {
        result.error = "profile fetch failed: no player is signed in";
    } else if (step.outcome == "ok") {
        // Script::Parse copies only the delay from the fallback, so a scripted "ok" has an empty
        // value and needs the default name here.
        const std::string name = step.value.empty() ? "Player" : step.value;
        result.value = StoreProfile{"open-" + *signedInToken, "union-" + *signedInToken, name, ""};
    } else {
        result.error =
            "profile fetch failed: " + (step.value.empty() ? "network error" : step.value);
    }
    Complete(std::move(done), std::move(result), step.delay);
}

// A profile result already scheduled still arrives with the old token's ids, because Complete
// holds its own copy.
void SimulatedStoreLogin::Logout() {
    engine::LogInfo("store sdk: signed out");
    cached.reset();
    signedInToken.reset();
}

}  // namespace keel::sdk
