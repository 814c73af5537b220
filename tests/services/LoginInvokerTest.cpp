// The store login: the cached token first, the interactive login as the fallback, the profile,
// one callback; initialised once per process; failures reach onError or the log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlatformFixture.h"
#include "engine/SceneManager.h"
#include "services/LoginInvoker.h"

namespace keel {
namespace {

using engine::LogLevel;

// Runs LoginInvoker against a simulated store whose cached token, login answers and profile
// answers come from the scripts. Login starts a routine that advances as the world is stepped: it
// takes the cached token or shows the login screen, fetches the profile and then calls tapCallBack
// once. Listen points the static callbacks at this fixture's lists, so a test calls it before
// Login. The static loginInit flag remembers that the SDK is initialised, and a test that installs
// a second store has to reset it.
class LoginInvokerTest : public test::PlatformWorld {
protected:
    std::vector<std::string> tokens;
    std::vector<std::string> names;
    std::vector<std::string> errors;
    void Listen() {
        // Both lists grow together, so tokens[i] and names[i] belong to the same login.
        LoginInvoker::tapCallBack = [this](const sdk::StoreAccessToken& token,
                                           const sdk::StoreProfile& profile) {
            tokens.push_back(token.accessToken);
            names.push_back(profile.name);
        };
        LoginInvoker::onError = [this](const std::string& e) { errors.push_back(e); };
    }
};

TEST_F(LoginInvokerTest, ACachedTokenSkipsTheLoginScreen) {
    test::Scripts scripts;
    scripts.cachedToken = "kept";
    Install(scripts);
    Listen();
    LoginInvoker::Login();
    world.StepFrames(30);
    EXPECT_EQ(tokens, std::vector<std::string>{"kept"});
    EXPECT_EQ(names, std::vector<std::string>{"Ann"});
    EXPECT_EQ(sides.store->loginScreens(), 0);
    EXPECT_EQ(world.log().Count(LogLevel::Error, "invoke event"), 1);
}

TEST_F(LoginInvokerTest, NoCachedTokenFallsBackToTheInteractiveLogin) {
    Install();
    Listen();
    LoginInvoker::Login();
    // Checked before any frame is stepped: the initialisation happens inside Login itself, not
    // later in the routine.
    EXPECT_EQ(sides.store->clientId(), "client-3") << "the setting, when the field is empty";
    world.StepFrames(20);
    EXPECT_TRUE(tokens.empty()) << "the login takes half a second";
    world.StepFrames(40);
    EXPECT_EQ(tokens, std::vector<std::string>{"fresh"});
    EXPECT_EQ(sides.store->loginScreens(), 1);
    EXPECT_TRUE(errors.empty());
}

TEST_F(LoginInvokerTest, TheSdkIsInitialisedOncePerProcessAndTwoLoginsEndTwice) {
    test::Scripts scripts;
    scripts.cachedToken = "kept";
    Install(scripts);
    Listen();
    // Set before the first Login, because the id is handed over only at the initialisation. It
    // wins over the "client-3" setting.
    LoginInvoker::clientId = "own";
    LoginInvoker::Login();
    // Started while the first login is still running. It neither initialises again nor joins the
    // first, so two callbacks follow.
    LoginInvoker::Login();
    world.StepFrames(30);
    EXPECT_EQ(sides.store->initCount(), 1);
    EXPECT_EQ(sides.store->clientId(), "own");
    EXPECT_EQ(tokens.size(), 2u);
    LoginInvoker::Login();
    world.StepFrames(30);
    EXPECT_EQ(sides.store->initCount(), 1);
    EXPECT_EQ(tokens.size(), 3u);
}

TEST_F(LoginInvokerTest, FailuresReachOnErrorOrTheLogNeverTheCallback) {
    struct Case {
        const char* what;
        const char* logins;
        const char* profiles;
        size_t errorsExpected;
        const char* logged;
    };
    // A failed login goes to onError. A failed profile is only logged, even though a token was
    // already obtained, and onError stays silent.
    for (const Case c : {
             Case{"cancelled", "fail:cancelled by the player@0", "ok@0", 1, nullptr},
             Case{"profile fails", "ok@0", "fail:server down@0", 0, "server down"},
         }) {
        SCOPED_TRACE(c.what);
        test::Scripts scripts;
        scripts.storeLogins = c.logins;
        scripts.profiles = c.profiles;
        Install(scripts);
        // Each case installs a new simulated store. With the flag left true by the first case, the
        // second store would never be initialised.
        LoginInvoker::loginInit = false;
        tokens.clear();
        errors.clear();
        world.log().Clear();
        Listen();
        LoginInvoker::Login();
        world.StepFrames(10);
        EXPECT_TRUE(tokens.empty());
        EXPECT_EQ(errors.size(), c.errorsExpected);
        // The SDK's own text is kept, with "login failed: " put in front of it.
        if (c.errorsExpected) EXPECT_EQ(errors[0], "login failed: cancelled by the player");
        if (c.logged) EXPECT_TRUE(world.log().Contains(LogLevel::Error, c.logged));
        EXPECT_EQ(world.log().Count(LogLevel::Error, "invoke event"), 0);
    }
}

TEST_F(LoginInvokerTest, LogoutForgetsThePlayer) {
    test::Scripts scripts;
    scripts.cachedToken = "kept";
    Install(scripts);
    Listen();
    LoginInvoker::Login();
    world.StepFrames(30);
    // Drops the cached token too, so the next login gets "fresh" from the screen instead of
    // "kept".
    LoginInvoker::Logout();
    EXPECT_FALSE(sides.store->signedIn());
    LoginInvoker::Login();
    world.StepFrames(60);
    EXPECT_EQ(tokens, (std::vector<std::string>{"kept", "fresh"}))
        << "without the cached token the login screen is shown";
}

TEST_F(LoginInvokerTest, WithoutAStoreSdkTheRoutineEndsWithAnError) {
    // No Install here. Login itself doesn't throw; the routine logs the missing SDK and ends.
    Listen();
    LoginInvoker::Login();
    world.StepFrames(2);
    EXPECT_TRUE(world.log().Contains(LogLevel::Error, "no store login SDK"));
    EXPECT_TRUE(tokens.empty());
}

TEST_F(LoginInvokerTest, ALoginSurvivesASceneChangeAndMayStartTheNextFromItsCallback) {
    Install();
    engine::SceneManager::SetBuildList(
        {engine::SceneDefinition{"a", {}}, engine::SceneDefinition{"b", {}}});
    engine::SceneManager::LoadSceneNow(0);
    LoginInvoker::tapCallBack = [this](const sdk::StoreAccessToken& token,
                                       const sdk::StoreProfile&) {
        tokens.push_back(token.accessToken);
        // Limited to the first callback, because each login ends in this same function and would
        // otherwise start another without end.
        if (tokens.size() == 1) LoginInvoker::Login();  // the second one finds the cached token
    };
    LoginInvoker::Login();
    // Requested while the interactive login is pending, so the routine must not belong to the
    // scene being left.
    engine::SceneManager::LoadScene(1);
    world.StepFrames(120);
    EXPECT_EQ(tokens, (std::vector<std::string>{"fresh", "fresh"}));
    // Two logins but one screen: the first login's token was cached before its callback ran, so
    // the nested call finds it.
    EXPECT_EQ(sides.store->loginScreens(), 1);
}

}  // namespace
}  // namespace keel
