// Asset-level updates in whole launches: a package of 200 assets in which 3 changed is updated
// from the older version at hand (packaged, then cached) with a few range requests, and the
// result is the server's file byte for byte; whatever does not fit falls back to the full
// download and still ends with the right file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "LaunchFixture.h"
#include "engine/Settings.h"
#include "engine/bundle/BundleCache.h"
#include "engine/package/Crc32.h"
#include "engine/package/Hash128.h"
#include "engine/package/Package.h"
#include "engine/prefs/PreferencesStore.h"

namespace keel::launcher_test {
namespace {

using keel::test::HttpTestServer;

constexpr const char* kBigPath = "/game/Android/AssetBundles/big_p";

std::vector<uint8_t> Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// 200 assets; the seeds of those in `changed` are moved by `generation`, and of those in
// `before` by the generation before it (what changed in the release before).
ContentSpec BigContent(int version, std::initializer_list<int> changed, uint32_t generation,
                       std::initializer_list<int> before = {}) {
    ContentSpec spec;
    spec.version = version;
    PackageSpec big{"big_p", {}, "big"};
    for (uint32_t i = 0; i < 200; ++i)
        big.assetSeeds.push_back(i + 1);
    for (int i : before)
        big.assetSeeds[static_cast<size_t>(i)] += 1000 * (generation - 1);
    for (int i : changed)
        big.assetSeeds[static_cast<size_t>(i)] += 1000 * generation;
    spec.packages = {big, PackageSpec{"prefab_p", {}, "prefab"}};
    return spec;
}

// Body bytes the server sent for `path` (a request without a range counts the whole file).
uint64_t BytesServed(const HttpTestServer& server, const std::string& path, uint64_t fileSize) {
    uint64_t total = 0;
    for (const auto& seen : server.requests()) {
        if (seen.path != path || seen.method != "GET") continue;
        unsigned long long a = 0, b = 0;
        if (std::sscanf(seen.range.c_str(), "bytes=%llu-%llu", &a, &b) == 2) {
            total += b - a + 1;
        } else if (std::sscanf(seen.range.c_str(), "bytes=%llu-", &a) == 1) {
            total += fileSize - a;
        } else {
            total += fileSize;
        }
    }
    return total;
}

class DeltaUpdate : public LaunchTest {
public:
    fs::path ServerFile() const { return remoteDir / "game/Android/AssetBundles/big_p"; }
    fs::path CachedFile(const UpdateManifest& m) const {
        return engine::BundleCache::EntryPath("big_p", m.Items->Find("big_p")->GetHash());
    }
    // A case of a table from the first start: no cache, no preferences, the server's log and
    // faults cleared, and the packaged version 1.
    void StartOver() {
        engine::BundleCache::ClearCache();
        engine::PreferencesStore::DeleteAll();
        Restart();
        server->ClearLog();
        server->ClearFaults();
        SetPackaged(BigContent(1, {}, 0));
    }
};

TEST_F(DeltaUpdate, ThreeChangedAssetsOfTwoHundredFetchAtMostFivePercent) {
    SetPackaged(BigContent(1, {}, 0));
    // First from the packaged version (no cache record yet), then from the cached one.
    struct Step {
        const char* what;
        ContentSpec content;
    };
    const Step steps[] = {
        {"from the packaged version", BigContent(2, {10, 90, 150}, 1)},
        {"from the cached version", BigContent(3, {0, 91, 199}, 2, {10, 90, 150})},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        Restart();
        server->ClearLog();
        const auto remote = SetRemote(step.content);
        Launch();
        ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
        const uint64_t size = fs::file_size(ServerFile());
        const uint64_t served = BytesServed(*server, kBigPath, size);
        std::printf("[ delta    ] %s: %llu of %llu bytes (%.2f %%) in %d requests\n", step.what,
                    static_cast<unsigned long long>(served), static_cast<unsigned long long>(size),
                    100.0 * static_cast<double>(served) / static_cast<double>(size),
                    server->requestCount(kBigPath));
        EXPECT_LE(served * 20, size) << "more than 5 % of the package was downloaded";
        EXPECT_LE(server->requestCount(kBigPath), 5);
        EXPECT_EQ(Bytes(CachedFile(remote)), Bytes(ServerFile())) << "not the server's file";
        EXPECT_TRUE(world().log().Contains(engine::LogLevel::Info, "delta update of big_p: "))
            << world().log().Dump();
        EXPECT_EQ(engine::BundleCache::GetCachedVersions("big_p").size(), 1u)
            << "the older version is gone";
        EXPECT_EQ(Record(), remote.ToJson());
    }
}

TEST_F(DeltaUpdate, APartialFileLeftByAnEarlierTryIsTakenUpWhereItEnds) {
    struct Case {
        const char* what;
        size_t entry;  // the partial file ends 100 bytes into this entry's data
    };
    const Case cases[] = {
        {"inside an unchanged asset", 50},
        {"inside a changed asset", 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartOver();
        const auto remote = SetRemote(BigContent(2, {20, 120, 160}, 1));
        const auto bytes = Bytes(ServerFile());
        const auto entries = engine::Package::ParseTable(bytes, nullptr, bytes.size());
        const size_t cut = static_cast<size_t>(entries.at(c.entry).offset) + 100;
        const auto hash = remote.Items->Find("big_p")->GetHash();
        engine::BundleCache::MakeEntryFolder("big_p");
        std::ofstream(engine::BundleCache::PartialPath("big_p", hash), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(cut));
        Launch();
        ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
        EXPECT_TRUE(world().log().Contains(engine::LogLevel::Info, "delta update of big_p: "))
            << world().log().Dump();
        EXPECT_EQ(Bytes(CachedFile(remote)), bytes);
        // Asset 20 lies before the cut: only the table and what follows the cut are fetched.
        const uint64_t served = BytesServed(*server, kBigPath, bytes.size());
        const uint64_t asset = static_cast<uint64_t>(entries[20].storedSize);
        EXPECT_LT(served, engine::Package::TableEnd(bytes, bytes.size()) + 2 * asset + 4096);
    }
}

TEST_F(DeltaUpdate, WhatDoesNotFitFallsBackToTheFullDownload) {
    struct Case {
        const char* what;
        std::function<void(DeltaUpdate&)> arrange;
        const char* logged;  // why the delta was not used, or what followed
        bool resumed;        // the full download took up the delta's partial file
    };
    const Case cases[] = {
        {"a server without ranges",
         [](DeltaUpdate& t) {
             HttpTestServer::Fault plain;
             plain.noRanges = true;
             t.server->SetFault(kBigPath, plain);
         },
         "the server does not answer range requests", false},
        {"an unchanged asset damaged in the older version",
         [](DeltaUpdate& t) {
             const fs::path file = t.packagedDir / "AssetBundles/big_p";
             auto bytes = Bytes(file);
             const auto entries = engine::Package::ParseTable(bytes, nullptr, bytes.size());
             bytes.at(entries[50].offset + 7) ^= 0x01;
             std::ofstream(file, std::ios::binary)
                 .write(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<std::streamsize>(bytes.size()));
             // Shipped so (its manifest agrees), so the packaged phase still loads it.
             const auto text = Bytes(t.packagedDir / "UpdateManifest.txt");
             auto local = UpdateManifest::Parse(std::string(text.begin(), text.end()));
             UpdateItem item = *local.Items->Find("big_p");
             item.Hash = engine::Hash128::Compute(bytes).ToString();
             item.CRC = engine::Crc32(bytes);
             local.Items->Set("big_p", item);
             t.WriteText(t.packagedDir / "UpdateManifest.txt", local.ToJson());
         },
         "differs from the manifest's", false},
        {"a range request broken on the way",
         [](DeltaUpdate& t) {
             // The table's request passes; the first changed asset's breaks in the middle.
             const auto bytes = Bytes(t.ServerFile());
             const auto entries = engine::Package::ParseTable(bytes, nullptr, bytes.size());
             HttpTestServer::Fault broken;
             broken.breakAfter = static_cast<int64_t>(entries[120].offset + 1000);
             broken.times = 2;
             t.server->SetFault(kBigPath, broken);
         },
         "the whole package is downloaded", true},
        {"a range request that stalls",
         [](DeltaUpdate& t) {
             engine::Settings::Global().Set("web.stallSeconds", "1");
             HttpTestServer::Fault stall;
             stall.delayMs = 2500;
             stall.times = 1;
             t.server->SetFault(kBigPath, stall);
         },
         "(web.stallSeconds)): the whole package is downloaded", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartOver();
        const auto remote = SetRemote(BigContent(2, {120, 121, 160}, 1));
        c.arrange(*this);
        Launch();
        const Outcome outcome = Run();
        engine::Settings::Global().Remove("web.stallSeconds");
        ASSERT_EQ(outcome, Outcome::MainScene) << world().log().Dump();
        EXPECT_TRUE(world().log().Contains(engine::LogLevel::Info, c.logged))
            << world().log().Dump();
        EXPECT_EQ(Bytes(CachedFile(remote)), Bytes(ServerFile()));
        bool resumed = false;
        for (const auto& seen : server->requests()) {
            unsigned long long a = 0;
            char tail = 0;
            if (seen.path == kBigPath &&
                std::sscanf(seen.range.c_str(), "bytes=%llu-%c", &a, &tail) == 1 && a > 0)
                resumed = true;  // an open range: the full download's resume
        }
        EXPECT_EQ(resumed, c.resumed);
    }
}

}  // namespace
}  // namespace keel::launcher_test
