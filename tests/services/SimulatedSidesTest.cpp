// The scripts the simulated SDK sides follow, from the test or from the settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlatformFixture.h"
#include "engine/Errors.h"
#include "engine/Settings.h"
#include "sdk/Script.h"

namespace keel {
namespace {

using sdk::Script;
using sdk::ScriptStep;

TEST(Script, StepsThenTheFallbackForEver) {
    // Spaces around a step are dropped. The first colon ends the outcome, so later colons stay in
    // the value, and a step without @ takes the fallback's delay of 0.5.
    Script s = Script::Parse(" fail:no fill , fail@2.5, ok:id:with:colons@0 ", {"ok", "", 0.5},
                             {"ok", "fail"});
    struct Want {
        const char* outcome;
        const char* value;
        double delay;
    };
    // Three scripted steps, then two more calls that both get the fallback.
    for (const Want w :
         {Want{"fail", "no fill", 0.5}, Want{"fail", "", 2.5}, Want{"ok", "id:with:colons", 0},
          Want{"ok", "", 0.5}, Want{"ok", "", 0.5}}) {
        const ScriptStep step = s.Next();
        EXPECT_EQ(step.outcome, w.outcome);
        EXPECT_EQ(step.value, w.value);
        EXPECT_DOUBLE_EQ(step.delay, w.delay);
    }
    // An empty text is a valid script with no steps, unlike the lone comma rejected below.
    EXPECT_EQ(Script::Parse("", {"ok", "", 0}, {"ok"}).stepsLeft(), 0u);
}

TEST(Script, MalformedScriptsNameTheirSetting) {
    // Covers an unknown outcome, empty steps, and delays that are negative, too large or not plain
    // decimals. Forms like 0x10, nan and inf are ones the standard C number parsing would accept.
    for (const char* text :
         {"maybe", "ok,,ok", "ok@-1", "ok@soon", "ok@1e9", "ok@nan", ",", "ok@0x10", "ok@inf"}) {
        try {
            Script::Parse(text, {"ok", "", 0}, {"ok", "fail"}, "setting sdk.ads.load");
            ADD_FAILURE() << text << " was accepted";
        } catch (const engine::FormatError& e) {
            EXPECT_NE(std::string(e.what()).find("sdk.ads.load"), std::string::npos) << e.what();
        }
    }
}

class SidesFromSettings : public test::PlatformWorld {};

TEST_F(SidesFromSettings, TheSettingsScriptTheSidesAndABadScriptInstallsNothing) {
    auto& settings = engine::Settings::Global();
    // Set before the install, which reads the settings. The first load fails with the value
    // "first" as its error text, the second succeeds.
    settings.Set("sdk.ads.load", "fail:first@0,ok@0");
    settings.Set("sdk.channel.userId", "from-settings");
    settings.Set("sdk.store.cachedToken", "cached-1");
    sides = sdk::InstallSimulatedSides();
    std::vector<std::string> seen;
    sdk::AdNotifications n;
    n.loaded = [&] { seen.push_back("loaded"); };
    n.error = [&](const std::string& e) { seen.push_back("error " + e); };
    sides.ads->SetNotifications(n);
    sides.ads->Setup({"app", "name", true});
    sides.ads->LoadRewardedAd({});
    world.StepFrames(2);
    sides.ads->LoadRewardedAd({});
    world.StepFrames(2);
    EXPECT_EQ(seen, (std::vector<std::string>{"error first", "loaded"}));
    EXPECT_TRUE(world.log().Contains(engine::LogLevel::Info, "ad sdk: load a rewarded video"));

    std::optional<sdk::StoreAccessToken> token;
    sides.store->GetCachedToken(
        [&](sdk::StoreResult<sdk::StoreAccessToken> r) { token = r.value; });
    world.StepFrames(2);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->accessToken, "cached-1");

    settings.Set("sdk.channel.login", "ok@never");
    // The working sides are removed first; otherwise Current() could still find them and hide what
    // the failed install left behind.
    sdk::UninstallSimulatedSides();
    EXPECT_THROW(sdk::InstallSimulatedSides(), engine::FormatError);
    EXPECT_THROW(sdk::AdMediation::Current(), engine::InvalidOperationError) << "nothing installed";
    // Settings are global to the process, so these keys would otherwise carry over into later
    // tests.
    for (const char* key :
         {"sdk.ads.load", "sdk.channel.userId", "sdk.store.cachedToken", "sdk.channel.login"})
        settings.Remove(key);
}

}  // namespace
}  // namespace keel
