// The channel SDK bridge: one instance and one Android object, the calls by name with their
// arguments, and the Android side's messages reaching the handlers of the latest call.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "PlatformFixture.h"
#include "engine/SceneManager.h"
#include "engine/SceneMessage.h"
#include "engine/SceneObject.h"
#include "services/AndroidDelegate.h"

namespace keel {
namespace {

using engine::LogLevel;

// Checks the bridge from both ends: the simulated channel records each call as one line of text,
// and its scripted answers come back as messages sent by name to the scene object
// "AndroidDelegate". Record makes handlers that write a tagged line into `results`, so a test can
// tell which handler got an answer. Count compares whole recorded lines, arguments included.
// Answers are delivered while the world is stepped, so a test calls, steps and then looks. Install
// has to come before Instance, which throws without an Android runtime.
class AndroidDelegateTest : public test::PlatformWorld {
protected:
    std::vector<std::string> results;
    // The tag is copied into the handler, but `results` is reached through `this`, so handlers
    // must not outlive the fixture.
    AndroidDelegate::TextHandler Record(std::string tag) {
        return [this, tag](const std::string& text) { results.push_back(tag + ":" + text); };
    }
    // Exact match: "Login" does not count "LoginOneButton" or "LoginByRole role-5".
    int Count(const std::string& call) const {
        int n = 0;
        for (const auto& c : sides.channel->calls())
            n += c == call;
        return n;
    }
};

TEST_F(AndroidDelegateTest, OneInstanceOneObjectOneInit) {
    Install();
    AndroidDelegate* first = AndroidDelegate::Instance();
    AndroidDelegate* second = AndroidDelegate::Instance();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->sceneObject()->name(), "AndroidDelegate");
    EXPECT_EQ(Count("Init AndroidDelegate"), 1);
    EXPECT_EQ(engine::SceneObject::Find("AndroidDelegate"), first->sceneObject());
}

TEST_F(AndroidDelegateTest, TheLatestLoginsHandlersGetEveryResult) {
    Install({.logins = "ok:u-1@0.5,fail:denied@0.5"});
    auto* bridge = AndroidDelegate::Instance();
    bridge->Login(Record("first ok"), Record("first fail"));
    // Replaces the handlers of the Login above while its answer is still on the way. Both answers
    // then go to this pair, and the "first" tags never appear.
    bridge->LoginOneButton(Record("ok"), Record("fail"));
    world.StepFrames(20);
    EXPECT_TRUE(results.empty()) << "answers come after half a second";
    world.StepFrames(30);
    EXPECT_EQ(results, (std::vector<std::string>{"ok:u-1", "fail:denied"}));
    EXPECT_EQ(Count("Login"), 1);
    EXPECT_EQ(Count("LoginOneButton"), 1);

    results.clear();
    // The two scripted logins are used up, so this one gets the default answer.
    bridge->LoginByRole("role-5", Record("role ok"), Record("role fail"));
    world.StepFrames(40);
    EXPECT_EQ(Count("LoginByRole role-5"), 1);
    EXPECT_EQ(results, std::vector<std::string>{"role ok:10001"})
        << "after the script: success with the default user id";
}

TEST_F(AndroidDelegateTest, VerificationMessagesPassTheirTextOnlyForGameSuccess) {
    Install({.verifications = "login:ignored,user,game:adult,fail"});
    auto* bridge = AndroidDelegate::Instance();
    std::vector<std::pair<VerifyResultType, std::string>> got;
    bridge->NameVerify(
        [&](VerifyResultType type, const std::string& text) { got.emplace_back(type, text); });
    // If these messages were taken as calls, they would use up script entries and `got` would no
    // longer match the four expected results.
    for (int i = 0; i < 3; ++i)
        engine::SendMessage("AndroidDelegate", "NameVerify");  // not a message it takes
    // With the call above this makes four requests for four script entries. Each call replaces the
    // handler, and all of them append to the same list.
    for (int i = 0; i < 3; ++i)
        bridge->NameVerify(
            [&](VerifyResultType type, const std::string& text) { got.emplace_back(type, text); });
    world.StepFrames(3);
    const std::vector<std::pair<VerifyResultType, std::string>> expected = {
        {VerifyResultType::LoginSuccess, ""},
        {VerifyResultType::UserSuccess, ""},
        {VerifyResultType::GameSuccess, "adult"},
        {VerifyResultType::Fail, ""},
    };
    EXPECT_EQ(got, expected);
    // Pins the numeric value, so that inserting or reordering enumerators is noticed.
    EXPECT_EQ(static_cast<int>(VerifyResultType::Fail), 3);
}

TEST_F(AndroidDelegateTest, SelectRolePassesFourTextsInOrderEvenWhenOneIsAbsent) {
    Install();
    auto* bridge = AndroidDelegate::Instance();
    bridge->SelectRole(RoleInfo{"s1", "r2", "u3", "c4"});
    // The absent text still takes its place as null. Leaving it out would pass three arguments
    // where four are expected.
    bridge->SelectRole(RoleInfo{"s1", "r2", "u3", std::nullopt});
    EXPECT_EQ(Count("SelectRole s1|r2|u3|c4"), 1);
    EXPECT_EQ(Count("SelectRole s1|r2|u3|null"), 1);
}

TEST_F(AndroidDelegateTest, AMessageWithNoHandlerDoesNothing) {
    Install();
    // Creates the object so that the messages have a receiver; no login or verification has been
    // asked for, so no handler is set.
    AndroidDelegate::Instance();
    for (const char* message : {"LoginSuccess", "LoginFailed", "NVLoginSuccess", "NVUserSuccess",
                                "NVGameSuccess", "NVFail"})
        engine::SendMessage("AndroidDelegate", message, "x");
    world.StepFrames(2);
    EXPECT_EQ(world.log().Count(LogLevel::Error), 0) << world.log().Dump();
    EXPECT_EQ(world.log().Count(LogLevel::Warning), 0) << world.log().Dump();
}

TEST_F(AndroidDelegateTest, WithoutAnAndroidRuntimeNothingHalfMadeStays) {
    EXPECT_THROW(AndroidDelegate::Instance(), engine::AndroidError);
    // The scene object exists before the Android call can fail, so it has to be removed again.
    // Left behind, it would be found by name without a working bridge.
    EXPECT_EQ(engine::SceneObject::Find("AndroidDelegate"), nullptr);
    Install();
    EXPECT_NE(AndroidDelegate::Instance(), nullptr) << "the next use tries again";
    EXPECT_EQ(Count("Init AndroidDelegate"), 1);
}

TEST_F(AndroidDelegateTest, SurvivesSceneChangesAndReleasesTheAndroidObjectWhenDestroyed) {
    Install();
    engine::SceneManager::SetBuildList(
        {engine::SceneDefinition{"a", {}}, engine::SceneDefinition{"b", {}}});
    // The bridge must be created inside a loaded scene, or the change to scene "b" would not test
    // that it outlives one.
    engine::SceneManager::LoadSceneNow(0);
    auto* bridge = AndroidDelegate::Instance();
    engine::SceneManager::LoadScene(1);
    world.Step();
    EXPECT_EQ(AndroidDelegate::Instance(), bridge);
    // "Destory" is the spelling of the Android method's name and has to match it exactly.
    EXPECT_EQ(Count("Destory"), 0);
    engine::DestroyImmediate(bridge->sceneObject());
    EXPECT_EQ(Count("Destory"), 1);
    // The destroyed bridge must not be returned again: this call builds a second one with its own
    // Init.
    AndroidDelegate::Instance();
    EXPECT_EQ(Count("Init AndroidDelegate"), 2) << "a destroyed instance is made anew";
}

TEST_F(AndroidDelegateTest, AHandlerMayReplaceItselfWhileItRuns) {
    Install({.logins = "ok:a@0,ok:b@0"});
    auto* bridge = AndroidDelegate::Instance();
    bridge->Login(
        [&](const std::string& uid) {
            results.push_back("outer:" + uid);
            // This Login overwrites the stored handler that is running at this moment. The bridge
            // must therefore not run it from the slot being replaced.
            bridge->Login(Record("inner"), Record("inner fail"));
        },
        nullptr);
    // Enough frames for two answers in turn, since the second request starts only when the first
    // is delivered.
    world.StepFrames(8);
    EXPECT_EQ(results, (std::vector<std::string>{"outer:a", "inner:b"}));
}

TEST_F(AndroidDelegateTest, ALoginPendingOverASceneChangeStillReachesItsHandler) {
    Install({.logins = "ok:u-7@0.5"});
    engine::SceneManager::SetBuildList(
        {engine::SceneDefinition{"a", {}}, engine::SceneDefinition{"b", {}}});
    engine::SceneManager::LoadSceneNow(0);
    AndroidDelegate::Instance()->Login(Record("ok"), Record("fail"));
    // Requested while the answer is still half a second away, so both the bridge and its handlers
    // have to last through the change.
    engine::SceneManager::LoadScene(1);
    world.StepFrames(60);
    EXPECT_EQ(results, std::vector<std::string>{"ok:u-7"});
}

TEST_F(AndroidDelegateTest, AHandlerMayDestroyTheBridgeWithMoreMessagesQueued) {
    // The scripted answer is 100 s away, far beyond the frames stepped here, so the login messages
    // come from the test alone.
    Install({.logins = "ok@100"});
    auto* bridge = AndroidDelegate::Instance();
    bridge->Login(
        [&](const std::string& uid) {
            results.push_back(uid);
            engine::DestroyImmediate(bridge->sceneObject());
        },
        nullptr);
    bridge->NameVerify([&](VerifyResultType, const std::string&) { results.push_back("nv"); });
    // Three answers in one frame; the first destroys the bridge.
    engine::SendMessage("AndroidDelegate", "LoginSuccess", "a");
    engine::SendMessage("AndroidDelegate", "NVFail");
    engine::SendMessage("AndroidDelegate", "LoginSuccess", "again");
    world.StepFrames(8);
    // The two later messages find no receiver and are dropped: neither "nv" nor "again" may
    // appear.
    EXPECT_EQ(results, std::vector<std::string>{"a"});
    EXPECT_EQ(Count("Destory"), 1);
    EXPECT_EQ(engine::SceneObject::Find("AndroidDelegate"), nullptr);
}

}  // namespace
}  // namespace keel
