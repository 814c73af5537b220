// Launches over a bundle cache that lets the launcher down: a cache folder that cannot be used, a
// cached entry damaged on disk, a first install interrupted in the middle of a download; and
// launches with download ahead, which must look exactly like launches without it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

#include <fstream>

#include "LaunchFixture.h"
#include "engine/Settings.h"
#include "engine/bundle/BundleCache.h"
#include "engine/package/Asset.h"
#include "engine/package/Package.h"
#include "engine/prefs/PreferencesStore.h"
#include "launcher/HUResources.h"

namespace keel::launcher_test {
namespace {

using engine::LogLevel;

// Reads the file unformatted, so whitespace and zero bytes survive; a file that cannot be opened
// gives an empty vector.
std::vector<uint8_t> Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Flips one byte of an asset's stored data in place, as a failing disk would: same size, same
// times, so nothing but reading the data shows it.
void DamageOnDisk(const fs::path& entry, const std::string& asset) {
    // Taken before anything is touched, because the write below changes the modification time that
    // has to be put back.
    struct stat before {};
    ASSERT_EQ(::stat(entry.c_str(), &before), 0);
    auto data = Bytes(entry);
    for (const auto& e : engine::Package::ParseTable(data, nullptr, data.size())) {
        // XOR with 0x20 flips exactly one bit, so the byte is sure to differ: 0x74 becomes 0x54,
        // for instance. An asset name that matches no entry leaves the data as it was.
        if (e.path == asset) data.at(e.offset) ^= 0x20;
    }
    // Opening for both input and output keeps the existing file and does not truncate it. The
    // temporary stream closes at the end of the statement, so no late write can disturb the times
    // restored next.
    std::ofstream(entry, std::ios::binary | std::ios::in | std::ios::out)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ::utimensat(AT_FDCWD, entry.c_str(), times, 0);
}

// Collects the registration lines in log order; rfind with position 0 matches only at the start of
// a line.
std::vector<std::string> Registered(engine::test::World& world) {
    std::vector<std::string> out;
    for (const auto& line : world.log().lines())
        if (line.text.rfind("cached assetBundle -> ", 0) == 0) out.push_back(line.text);
    return out;
}

TEST_F(LaunchTest, ACacheFolderThatCannotBeUsedStillReachesTheMainScene) {
    // A plain file occupies the folder's path, so a directory cannot be created there.
    std::ofstream(dataDir / "BundleCache") << "a file where the cache folder should be";
    SetPackaged(StandardContent(1));
    SetRemote(StandardContent(2, "two"));
    Launch();
    ASSERT_EQ(Run(10), Outcome::MainScene) << world().log().Dump();
    EXPECT_TRUE(world().log().Contains(LogLevel::Warning, "cannot be used"))
        << world().log().Dump();
}

TEST_F(LaunchTest, ADamagedCachedEntryIsFetchedAgainOnTheNextStart) {
    SetPackaged(StandardContent(1));
    const auto remote = SetRemote(StandardContent(2, "two"));
    Launch();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    // The entry's path depends on the content hash, so it is built from the server's manifest,
    // whose ui_p the first launch has cached.
    const fs::path entry =
        engine::BundleCache::EntryPath("ui_p", remote.Items->Find("ui_p")->GetHash());
    DamageOnDisk(entry, "ui_p/data");

    // The first pass finds the damage without downloading anything; the second must repair it.
    // Both run over the same cache, so their order matters.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "the start that finds the damage" : "the next start");
        Restart();
        server->ClearLog();
        Launch();
        ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
        auto text = HUResources::Load<engine::TextAsset>("ui_p/data");
        // The launch itself still reaches the main scene, but the asset does not load and the CRC
        // error is logged instead of handing out altered text.
        if (start == 0) {
            EXPECT_FALSE(text);
            EXPECT_TRUE(world().log().Contains(LogLevel::Error, "damaged (CRC)"));
            EXPECT_TRUE(Downloads().empty());
        } else {
            ASSERT_TRUE(text) << world().log().Dump();
            EXPECT_EQ(std::string(text->text()), "two");
            // Only the damaged package is fetched again; the other cached entries stay in use.
            EXPECT_EQ(Downloads(), std::vector<std::string>{"ui_p"});
        }
    }
}

TEST_F(LaunchTest, AnInterruptedFirstInstallResumesItsDownload) {
    // No cache record, the server newer than the packaged assets: the local pre-phase loads the
    // packaged ui_p, then the remote phase downloads the server's.
    SetPackaged(StandardContent(1));
    ContentSpec next = StandardContent(2, "two");
    next.packages[0].padding = 1 << 20;
    SetRemote(next);
    keel::test::HttpTestServer::Fault broken;
    broken.breakAfter = 300000;
    broken.times = 1;
    server->SetFault("/game/Android/AssetBundles/ui_p", broken);
    Launch();
    ASSERT_EQ(Run(), Outcome::Dialog) << world().log().Dump();

    Restart();  // the player quit; the next start resumes the partial download
    server->ClearLog();
    keel::test::HttpTestServer::Fault paced;
    paced.bytesPerSecond = 200000;  // the rest takes seconds: the progress is seen on its way
    server->SetFault("/game/Android/AssetBundles/ui_p", paced);
    Launch();
    // The bytes already on disk count as done from the first byte of the resumed download.
    int64_t firstSeen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (launcher() && firstSeen == 0 && std::chrono::steady_clock::now() < deadline) {
        if (const auto& pipeline = launcher()->assetBundleUpdate)
            firstSeen = pipeline->bytesDownloaded();
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(firstSeen, 300000);
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    std::string range;
    for (const auto& seen : server->requests())
        if (seen.path == "/game/Android/AssetBundles/ui_p") range = seen.range;
    EXPECT_EQ(range.rfind("bytes=", 0), 0u) << "downloaded from zero";
}

TEST_F(LaunchTest, SizesNoDiskCouldHoldDoNotTurnTheBytesToDownloadNegative) {
    // A manifest's "Size" comes from outside: two of 2^62 must not wrap the sum around.
    SetPackaged(StandardContent(1));
    ContentSpec next = StandardContent(2, "two");
    next.packages[1].body = "base two";  // ui_p and base_p both change
    // Keeps the manifest that was published, so the sizes can be raised while the packages and
    // their hashes stay as they are.
    UpdateManifest remote = SetRemote(next);
    for (const auto& entry : *remote.Items) {
        UpdateItem item = entry.item;
        item.Size = int64_t{1} << 62;
        remote.Items->Set(entry.key, item);
    }
    // Replaces the manifest on the server before the launch, so the launcher reads the enlarged
    // sizes.
    WriteText(remoteDir / "game" / "Android" / "UpdateManifest.txt", remote.ToJson());
    Launch();
    int64_t lowest = 0;
    int64_t highest = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Steps frames by hand, because the sum has to be watched while the pipeline exists and not
    // just at the end.
    while (launcher() && std::chrono::steady_clock::now() < deadline) {
        if (const auto& pipeline = launcher()->assetBundleUpdate) {
            lowest = std::min(lowest, pipeline->bytesToDownload());
            highest = std::max(highest, pipeline->bytesToDownload());
        }
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(lowest, 0);
    // Two changed packages of 2^62 add up to 2^63, one more than an int64_t holds. The sum must
    // stop at the maximum, where plain addition would give -2^63.
    EXPECT_EQ(highest, std::numeric_limits<int64_t>::max());
    // The stored record equals the enlarged manifest, so the update ran to completion in spite of
    // the sizes.
    EXPECT_EQ(Record(), remote.ToJson()) << world().log().Dump();
}

TEST_F(LaunchTest, DownloadAheadChangesNothingTheLauncherShows) {
    ContentSpec local;
    ContentSpec remote;
    remote.version = 2;
    // p2_p has the same body on both sides, so of p0_p to p5_p five change. This leaves an
    // unchanged package in the middle of the ones that download ahead could fetch.
    for (int i = 0; i < 6; ++i) {
        const std::string name = "p" + std::to_string(i) + "_p";
        local.packages.push_back(PackageSpec{name, {}, "old"});
        remote.packages.push_back(PackageSpec{name, {}, i == 2 ? "old" : "new"});
    }
    local.packages.push_back(PackageSpec{"prefab_p", {}, "prefab"});
    remote.packages.push_back(PackageSpec{"prefab_p", {}, "prefab"});
    struct Seen {
        std::vector<std::string> progress, decisions, registered, downloads;
    };
    std::vector<Seen> seen;
    for (const char* depth : {"0", "3"}) {
        SCOPED_TRACE(std::string("launcher.downloadAhead ") + depth);
        engine::Settings::Global().Set("launcher.downloadAhead", depth);
        // Without clearing both the cache and the preferences, the second pass would find
        // everything installed and download nothing.
        engine::BundleCache::ClearCache();
        engine::PreferencesStore::DeleteAll();
        Restart();
        server->ClearLog();
        SetPackaged(local);
        SetRemote(remote);
        Launch();
        ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
        auto downloads = Downloads();
        // Sorted because fetching ahead may change the order of requests; the other three lists
        // are compared in their original order.
        std::sort(downloads.begin(), downloads.end());
        seen.push_back({progressShown, Decisions(), Registered(world()), downloads});
    }
    // Puts the global setting back to 0 so that later tests launch without download ahead.
    engine::Settings::Global().Set("launcher.downloadAhead", "0");
    EXPECT_EQ(seen[0].progress, seen[1].progress);
    EXPECT_EQ(seen[0].decisions, seen[1].decisions);
    EXPECT_EQ(seen[0].registered, seen[1].registered);
    EXPECT_EQ(seen[0].downloads, seen[1].downloads) << "each changed package fetched once";
}

}  // namespace
}  // namespace keel::launcher_test
