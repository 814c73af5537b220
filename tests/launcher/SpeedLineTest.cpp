// The speed line: Convert's units and its two forms, and what the launcher shows while packages
// load from the packaged assets and while they download.
#include <gtest/gtest.h>

#include <regex>

#include "LaunchFixture.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "launcher/AssetBundleUpdate.h"
#include "launcher/HotUpdate.h"

namespace keel::launcher_test {
namespace {

class ConvertTest : public ::testing::Test {
protected:
    void TearDown() override {
        AssetBundleUpdate::curDataSize = 0;
        AssetBundleUpdate::downloadSize = 0;
    }
};

TEST_F(ConvertTest, UnitsWhileNothingDownloads) {
    AssetBundleUpdate::curDataSize = 0;
    const struct {
        int64_t value;
        const char* text;
    } cases[] = {
        {0, "解压中... (不消耗流量)速率:0b/s"},
        {512, "解压中... (不消耗流量)速率:512b/s"},
        {1023, "解压中... (不消耗流量)速率:1023b/s"},
        {1024, "解压中... (不消耗流量)速率:1k/s"},
        {1048575, "解压中... (不消耗流量)速率:1023k/s"},
        {1048576, "解压中... (不消耗流量)速率:1m/s"},
        {5000000, "解压中... (不消耗流量)速率:4m/s"},
        {-5, "解压中... (不消耗流量)速率:-5b/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HotUpdate::Convert(c.value), c.text) << c.value;
}

TEST_F(ConvertTest, DownloadFormShowsReceivedAndTotalCompactly) {
    const struct {
        int64_t received;
        int64_t total;
        int64_t speed;
        const char* text;
    } cases[] = {
        {1500, 2000000, 5000000, "下载速度 (1.5K/2M )  4 m/s"},
        {0, 999, 1023, "下载速度 (0/999 )  1023 b/s"},
        {1999, 1000001, 2048, "下载速度 (1.9K/1M )  2 k/s"},
    };
    for (const auto& c : cases) {
        AssetBundleUpdate::downloadSize = c.received;
        AssetBundleUpdate::curDataSize = c.total;
        EXPECT_EQ(HotUpdate::Convert(c.speed), c.text);
    }
}

TEST_F(LaunchTest, SpeedLineHiddenUntilMeasuredThenDownloadForm) {
    // ui_p is large and trickles in, so the speed is measured over several frames.
    SetPackaged(StandardContent(1));
    ContentSpec next = StandardContent(2, "two");
    next.packages[0].padding = 96 * 1024;
    const auto remote = SetRemote(next);
    keel::test::HttpTestServer::Fault slow;
    slow.bytesPerSecond = 256 * 1024;
    server->SetFault("/game/Android/AssetBundles/ui_p", slow);
    Launch();
    Frame();
    HotUpdate* l = launcher();
    ASSERT_TRUE(l);
    EXPECT_FALSE(l->transform()->Find("pgsDownloader/txtSpeed")->sceneObject()->activeSelf());
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();

    ASSERT_FALSE(speedShown.empty());
    const std::regex download(R"(下载速度 \([0-9.]+[KMB]?/[0-9.]+[KMB]? \)  [0-9]+ [bkm]/s)");
    int downloadForms = 0;
    for (const auto& line : speedShown) {
        if (std::regex_match(line, download)) ++downloadForms;
    }
    EXPECT_GT(downloadForms, 0);
    EXPECT_TRUE(std::regex_match(speedShown.back(), download)) << speedShown.back();
    EXPECT_GT(AssetBundleUpdate::downloadSpeed, 0);
    // The counter is never reset: the last measured speed stays.
    EXPECT_EQ(AssetBundleUpdate::curDataSize, remote.Items->Find("prefab_p")->Size);
}

TEST_F(LaunchTest, SpeedLineBeforeAnyDownloadUsesTheUnpackingForm) {
    // An earlier measurement in this process: packaged loads show it in the unpacking form.
    SetPackaged(StandardContent(1));
    SetRemote(StandardContent(1));
    AssetBundleUpdate::downloadSpeed = 512;
    Launch();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    ASSERT_FALSE(speedShown.empty());
    EXPECT_EQ(speedShown.front(), "解压中... (不消耗流量)速率:512b/s");
    for (const auto& line : speedShown)
        EXPECT_EQ(line.rfind("解压中", 0), 0u) << line;
}

}  // namespace
}  // namespace keel::launcher_test
