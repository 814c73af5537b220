// The platform services' test world: an engine on a manual clock, the simulated SDK sides with
// the test's own scripts installed behind the ports, and the services' statics reset.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/Settings.h"
#include "engine/test/World.h"
#include "sdk/SimulatedSides.h"
#include "services/AdHelper.h"
#include "services/LoginInvoker.h"

namespace keel::test {

struct Scripts {
    std::string adLoads = "ok@0";
    std::string adShows = "reward@1";
    std::string logins = "ok:u-1@0.5";
    std::string verifications = "game@0";
    // Left unset, the simulated store is built without a cached token.
    std::optional<std::string> cachedToken;
    std::string storeLogins = "ok:fresh@0.5";
    std::string profiles = "ok:Ann@0.2";
};

class PlatformWorld : public ::testing::Test {
protected:
    engine::test::World world;
    sdk::SimulatedSides sides;

    // Replaces the installed sides with ones following s. SetUp does not call this, so a test that
    // needs scripted sides calls it itself.
    void Install(const Scripts& s = {}) {
        using sdk::Script;
        // Each Parse gets the fallback step first, then the outcomes it accepts. The verification
        // fallback is fail, so with the default script the first verification answers game and
        // later ones fail.
        sides = sdk::InstallSimulatedSides(
            std::make_shared<sdk::SimulatedChannel>(
                Script::Parse(s.logins, {"ok", "", 0}, {"ok", "fail"}),
                Script::Parse(s.verifications, {"fail", "", 0}, {"login", "user", "game", "fail"})),
            std::make_shared<sdk::SimulatedAdMediation>(
                Script::Parse(s.adLoads, {"ok", "", 0}, {"ok", "fail"}),
                Script::Parse(s.adShows, {"reward", "", 1}, {"reward", "skip", "fail"})),
            std::make_shared<sdk::SimulatedStoreLogin>(
                s.cachedToken, Script::Parse(s.storeLogins, {"ok", "", 0}, {"ok", "fail"}),
                Script::Parse(s.profiles, {"ok", "", 0}, {"ok", "fail"})));
    }

    // The helpers keep their state in statics, which outlive a test; without this reset, callbacks
    // and init flags from one test would reach the next.
    void SetUp() override {
        AdHelper::UnitID.clear();
        AdHelper::AppId.clear();
        AdHelper::onCached = nullptr;
        AdHelper::adError = nullptr;
        AdHelper::initSdk = false;
        AdHelper::RetrySec = 15;
        LoginInvoker::clientId.clear();
        LoginInvoker::tapCallBack = nullptr;
        LoginInvoker::onError = nullptr;
        LoginInvoker::loginInit = false;
        auto& settings = engine::Settings::Global();
        settings.Set("ads.appId", "app-7");
        settings.Set("ads.unitId", "unit-9");
        settings.Set("ads.appName", "Keel test");
        settings.Set("store.clientId", "client-3");
    }
    // Runs while world still exists, since members are destroyed after TearDown. The key list must
    // match the settings made in SetUp, because Settings::Global() is shared by the whole process.
    void TearDown() override {
        sdk::UninstallSimulatedSides();
        for (const char* key : {"ads.appId", "ads.unitId", "ads.appName", "store.clientId"})
            engine::Settings::Global().Remove(key);
    }
};

}  // namespace keel::test
