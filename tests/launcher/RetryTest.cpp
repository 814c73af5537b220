// The retry discipline: failures at the update server open the dialog and wait for OK; packagedDir
// and cached packages that fail switch to the server without a report; Cancel quits.
#include <gtest/gtest.h>

#include <fstream>

#include "LaunchFixture.h"
#include "engine/Application.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/bundle/BundleCache.h"
#include "launcher/Const.h"
#include "launcher/HUResources.h"

namespace keel::launcher_test {
namespace {

using engine::LogLevel;
using Fault = keel::test::HttpTestServer::Fault;

// The path as the server sees it, used both to set faults and to count requests.
constexpr const char* kManifestPath = "/game/Android/UpdateManifest.txt";

// With the default of -1 the fault lasts until ClearFaults. A positive count fails that many
// requests, after which the server answers normally.
Fault Status(int status, int times = -1) {
    Fault f;
    f.status = status;
    f.times = times;
    return f;
}

TEST_F(LaunchTest, ServerDownAtStartOpensTheDialogAndNothingLoadsUntilOk) {
    // A current cache record does not allow an offline start.
    SetPackaged(StandardContent(1));
    SetRemote(StandardContent(1));
    Launch();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    // The data folder survives, so the second launch starts with the record the first one wrote.
    // Clearing the log makes the request counts below cover the second launch alone: 1 after the
    // failure, 2 after OK.
    Restart();
    server->ClearLog();

    server->SetFault(kManifestPath, Status(503));
    Launch();
    ASSERT_EQ(Run(), Outcome::Dialog) << world().log().Dump();
    EXPECT_TRUE(world().log().Contains(LogLevel::Info, Const::updateUrl() + "-reason:"));
    server->ClearFaults();
    // Leaves time for a retry to show itself, if one were made without waiting for OK.
    Idle(30);
    EXPECT_TRUE(DialogOpen());
    EXPECT_EQ(server->requestCount(kManifestPath), 1);  // no retry behind the open dialog
    EXPECT_TRUE(HUResources::Backup().empty());
    EXPECT_FALSE(launcher()->tryContinue);

    PressOk();
    EXPECT_FALSE(DialogOpen());
    EXPECT_TRUE(launcher()->tryContinue);
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    EXPECT_EQ(server->requestCount(kManifestPath), 2);
    // The record still matches the server's content, so once the manifest arrives the packages
    // come from the cache.
    EXPECT_EQ(Decisions(), std::vector<std::string>{"Load From Cache"});
}

TEST_F(LaunchTest, RefusedConnectionIsReportedWithThePlatformsText) {
    SetPackaged(StandardContent(1));
    Const::updateUrl() = "127.0.0.1:1/game";  // nothing listens there
    Launch();
    ASSERT_EQ(Run(), Outcome::Dialog) << world().log().Dump();
    bool reported = false;
    for (const auto& line : world().log().lines()) {
        if (line.level == LogLevel::Info && line.text.rfind("127.0.0.1:1/game-reason:", 0) == 0) {
            // The prefix alone is not enough; some error text has to follow it.
            reported = line.text.size() > std::string("127.0.0.1:1/game-reason:").size();
        }
    }
    EXPECT_TRUE(reported) << world().log().Dump();
    // Each failure opens the dialog again.
    PressOk();
    // The address still refuses connections, so the retry fails as well and the log holds two
    // reports in all.
    ASSERT_EQ(Run(), Outcome::Dialog);
    EXPECT_EQ(world().log().Count(LogLevel::Info, "-reason:"), 2);
}

TEST_F(LaunchTest, CancelQuitsTheApplication) {
    SetPackaged(StandardContent(1));
    server->SetFault(kManifestPath, Status(500));
    Launch();
    ASSERT_EQ(Run(), Outcome::Dialog);
    // The request to quit is visible right after the click, without another frame.
    PressCancel();
    EXPECT_TRUE(engine::Application::isQuitRequested());
}

TEST_F(LaunchTest, OkWhileNoStepWaitsOnlyHidesTheDialog) {
    SetPackaged(StandardContent(1));
    SetRemote(StandardContent(1));
    Launch();
    // One frame gets the launcher running before the dialog is opened by hand, with no failure
    // behind it.
    Frame();
    launcher()->transform()->Find("Dialog")->sceneObject()->SetActive(true);
    PressOk();
    EXPECT_FALSE(DialogOpen());
    EXPECT_TRUE(launcher()->tryContinue);
    // The launcher's flag is set but the pipeline's is not, so this press is not saved up as an
    // answer to a later failure.
    EXPECT_FALSE(launcher()->assetBundleUpdate->TryContinue);
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
}

TEST_F(LaunchTest, FailedDownloadRetriesAfterOkAndComparesHashesAgain) {
    SetPackaged(StandardContent(1));
    const auto remote = SetRemote(StandardContent(2, "two"));
    server->SetFault("/game/Android/AssetBundles/ui_p", Status(500, 1));
    Launch();
    ASSERT_EQ(Run(), Outcome::Dialog) << world().log().Dump();
    // No package has matched by hash yet: ui_p comes first in the manifest, and its body differs
    // between the two contents.
    EXPECT_EQ(world().log().Count(LogLevel::Info, "local cache"), 0);
    Idle(10);
    EXPECT_EQ(server->requestCount("/game/Android/AssetBundles/ui_p"), 1);

    // While the dialog is open the compared manifest learns the new hash: the retry must look
    // again, find it "cached", miss the bundle cache and fetch from the server unreported.
    launcher()->assetBundleUpdate->cacheManifest->Items->Set("ui_p", *remote.Items->Find("ui_p"));
    PressOk();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    // Three matches: ui_p through the entry changed above, then base_p and prefab_p, whose bodies
    // are the same in both versions. The single report is the first failure; the fetch after the
    // cache miss adds a request but no report.
    EXPECT_EQ(world().log().Count(LogLevel::Info, "local cache"), 3);
    EXPECT_EQ(world().log().Count(LogLevel::Info, "-reason:"), 1);
    EXPECT_EQ(server->requestCount("/game/Android/AssetBundles/ui_p"), 2);
    EXPECT_EQ(Record(), remote.ToJson());
}

TEST_F(LaunchTest, DownloadFailureOpensTheDialogEachTime) {
    SetPackaged(StandardContent(1));
    const auto remote = SetRemote(StandardContent(2, "two"));
    // Two failures mean two dialogs and two reports, and the third request succeeds.
    server->SetFault("/game/Android/AssetBundles/ui_p", Status(404, 2));
    Launch();
    ASSERT_EQ(Run(), Outcome::Dialog);
    PressOk();
    ASSERT_EQ(Run(), Outcome::Dialog);
    PressOk();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    EXPECT_EQ(server->requestCount("/game/Android/AssetBundles/ui_p"), 3);
    EXPECT_EQ(world().log().Count(LogLevel::Info, "-reason:"), 2);
    EXPECT_EQ(Record(), remote.ToJson());
}

TEST_F(LaunchTest, BrokenPackagedPackageComesFromTheServerUnreported) {
    SetPackaged(StandardContent(1));
    SetRemote(StandardContent(1));
    // Damaged on the device: the hash check fails, the server has the right copy.
    std::ofstream(packagedDir / "AssetBundles" / "base_p", std::ios::binary | std::ios::trunc)
        << "damaged";
    // And the server fails twice before it answers: logged, never reported.
    server->SetFault("/game/Android/AssetBundles/base_p", Status(500, 2));
    Launch();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    EXPECT_EQ(Decisions(), std::vector<std::string>{"Load From Local"});
    // One request for each of the two failures and one that succeeds. The undamaged packages are
    // not requested from the server.
    EXPECT_EQ(Downloads(), (std::vector<std::string>{"base_p", "base_p", "base_p"}));
    EXPECT_FALSE(world().log().Contains("-reason:"));
    // At least the damaged package and the two failed requests are logged as errors.
    EXPECT_GE(world().log().Count(LogLevel::Error), 3);
}

TEST_F(LaunchTest, MissingCachedPackageComesFromTheServerUnreported) {
    SetPackaged(StandardContent(1));
    SetRemote(StandardContent(1));
    Launch();
    ASSERT_EQ(Run(), Outcome::MainScene);
    Restart();
    server->ClearLog();
    // The record still lists ui_p as cached after this, so the launch decides for the cache and
    // discovers the gap only when it loads the package.
    engine::BundleCache::ClearAllCachedVersions("ui_p");
    Launch();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    EXPECT_EQ(Decisions(), std::vector<std::string>{"Load From Cache"});
    EXPECT_EQ(Downloads(), std::vector<std::string>{"ui_p"});
    EXPECT_FALSE(world().log().Contains("-reason:"));
}

TEST_F(LaunchTest, CachedPackageThatTheServerCannotGiveIsReported) {
    SetPackaged(StandardContent(1));
    SetRemote(StandardContent(1));
    Launch();
    ASSERT_EQ(Run(), Outcome::MainScene);
    Restart();
    engine::BundleCache::ClearAllCachedVersions("ui_p");
    // In contrast to the damaged packaged file above, where two server errors pass without a
    // dialog, one server error after a cache miss opens it. The fault covers one request, so the
    // retry after OK succeeds.
    server->SetFault("/game/Android/AssetBundles/ui_p", Status(500, 1));
    Launch();
    ASSERT_EQ(Run(), Outcome::Dialog) << world().log().Dump();
    PressOk();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    EXPECT_EQ(world().log().Count(LogLevel::Info, "-reason:"), 1);
}

}  // namespace
}  // namespace keel::launcher_test
