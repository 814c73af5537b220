// Mirrors of the update server (launcher.updateUrls): a request that fails at one mirror goes
// to the next, a download broken at one resumes at the next, and the dialog opens only when
// every mirror failed.
#include <gtest/gtest.h>

#include "LaunchFixture.h"
#include "engine/bundle/BundleCache.h"
#include "launcher/Const.h"

namespace keel::launcher_test {
namespace {

using engine::LogLevel;
using keel::test::HttpTestServer;

class Mirrors : public LaunchTest {
public:
    // The mirrors in the order the launcher is to try them.
    void Use(const std::vector<const HttpTestServer*>& mirrors) {
        Const::updateUrls().clear();
        for (const auto* m : mirrors)
            Const::updateUrls().push_back(m->hostPort() + "/game");
        Const::updateUrl() = Const::updateUrls().front();
    }
    static int Gets(const HttpTestServer& s, const std::string& path) {
        int n = 0;
        for (const auto& seen : s.requests())
            if (seen.method == "GET" && seen.path == path) ++n;
        return n;
    }
};

TEST_F(Mirrors, AStoppedMirrorIsPassedOverWithoutADialog) {
    HttpTestServer stopped;
    stopped.Stop();
    SetPackaged(StandardContent(1));
    const auto remote = SetRemote(StandardContent(2, "two"));
    Use({&stopped, server});
    Launch();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    EXPECT_TRUE(world().log().Contains(LogLevel::Warning, "trying the next mirror"))
        << world().log().Dump();
    EXPECT_EQ(Downloads(), std::vector<std::string>{"ui_p"});
    EXPECT_EQ(Record(), remote.ToJson());
    // Later requests start at the mirror that answered: the stopped one was tried once.
    int passedOver = 0;
    for (const auto& line : world().log().lines())
        if (line.text.find("trying the next mirror") != std::string::npos) ++passedOver;
    EXPECT_EQ(passedOver, 1) << world().log().Dump();
}

TEST_F(Mirrors, TheDialogOpensOnlyWhenEveryMirrorFailed) {
    HttpTestServer first(remoteDir.string());
    SetPackaged(StandardContent(1));
    SetRemote(StandardContent(2, "two"));
    HttpTestServer::Fault down;
    down.status = 503;
    first.SetFault("*", down);
    server->SetFault("/game/Android/AssetBundles/ui_p", down);
    Use({&first, server});
    Launch();
    ASSERT_EQ(Run(), Outcome::Dialog) << world().log().Dump();
    EXPECT_TRUE(world().log().Contains(LogLevel::Info, "every update mirror failed"))
        << world().log().Dump();
    EXPECT_EQ(Gets(first, "/game/Android/AssetBundles/ui_p"), 1);
    EXPECT_EQ(Gets(*server, "/game/Android/AssetBundles/ui_p"), 1);

    // OK retries over the mirrors again; the second one answers now.
    server->ClearFaults();
    PressOk();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
}

TEST_F(Mirrors, ADownloadBrokenAtOneMirrorResumesAtTheNext) {
    HttpTestServer second(remoteDir.string());
    SetPackaged(StandardContent(1));
    ContentSpec next = StandardContent(2, "two");
    next.packages[0].padding = 1 << 20;
    SetRemote(next);
    HttpTestServer::Fault broken;
    broken.breakAfter = 300000;
    server->SetFault("/game/Android/AssetBundles/ui_p", broken);
    Use({server, &second});
    Launch();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    std::string range;
    for (const auto& seen : second.requests())
        if (seen.path == "/game/Android/AssetBundles/ui_p") range = seen.range;
    EXPECT_EQ(range.rfind("bytes=", 0), 0u) << "the next mirror sent it from zero";
    EXPECT_NE(range, "bytes=0-");
}

}  // namespace
}  // namespace keel::launcher_test
