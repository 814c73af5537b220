// Package requests through the bundle cache, against a real loopback server.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engine/bundle/BundleEntryWriter.h"
#include "engine/package/Crc32.h"
#include "engine/package/Package.h"
#include "engine/package/PackageName.h"
#include "engine/web/PackagedPrecheck.h"
#include "engine/web/WebRequest.h"
#include "support/HttpTestServer.h"
#include "support/ServicesFixture.h"

namespace keel::engine_services_test {
namespace {

using engine::BundleCache;
using engine::Crc32;
using engine::Hash128;
using engine::Package;
using engine::TextAsset;
using engine::WebRequest;
using test::HttpTestServer;
using Result = WebRequest::Result;
namespace fs = std::filesystem;

// Packaged files are trusted in place only once their last change lies in the file system's
// past (a file written in the clock tick still running is copied instead).
void SettleFileTimes() {
    // File times advance in clock ticks, so two writes within one tick can carry the same time. A
    // file changed in the tick it was recorded in would look unchanged; 30 ms put the last change
    // well behind the present.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

class PackageRequestTest : public DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        // Same name and same payload size, different content: a mix-up of the two versions shows
        // in the hash and CRC, not in the length. The server offers v2; v1 plays the version that
        // is asked for wrongly or left over from before.
        v1 = MakePackage("ui_p", 200000, 1);
        v2 = MakePackage("ui_p", 200000, 2);
        WriteFile(site / "AssetBundles/ui_p", v2);
        hash1 = Hash128::Compute(v1);
        hash2 = Hash128::Compute(v2);
        crc2 = Crc32(v2);
    }
    std::string Base() const { return server.url("/AssetBundles/"); }

    // The order of these two members matters: the server's initializer reads `site`, which must
    // exist by then. Members are destroyed in reverse, so the server goes before the folder it
    // serves.
    TempFolder site;
    HttpTestServer server{site.str()};
    std::vector<uint8_t> v1, v2;
    Hash128 hash1, hash2;
    uint32_t crc2 = 0;
};

TEST_F(PackageRequestTest, HashedRequestFetchesStoresAndIsThenAnsweredFromTheCache) {
    auto first = Finish(WebRequest::GetPackage(Base(), "ui_p", hash2, crc2));
    ASSERT_EQ(first->result(), Result::Success) << first->error();
    ASSERT_TRUE(first->package());
    EXPECT_EQ(first->package()->name(), "ui_p");
    EXPECT_FALSE(first->fromCache());
    EXPECT_EQ(first->downloadedBytes(), v2.size());
    EXPECT_TRUE(BundleCache::IsVersionCached("ui_p", hash2));
    // The entry holds the very bytes the server sent, not an unpacked form, so its hash can be
    // taken again from the file.
    EXPECT_EQ(ReadFile(BundleCache::EntryPath("ui_p", hash2)), v2);
    EXPECT_EQ(server.requestCount("/AssetBundles/ui_p"), 1);

    // The same base URL again: the hash alone decides that the stored entry answers, and the
    // server's count stays at 1.
    auto second = Finish(WebRequest::GetPackage(Base(), "ui_p", hash2, crc2));
    ASSERT_EQ(second->result(), Result::Success) << second->error();
    EXPECT_TRUE(second->fromCache());
    EXPECT_EQ(server.requestCount("/AssetBundles/ui_p"), 1) << "no transfer";
    EXPECT_EQ(second->package()->LoadAsset<TextAsset>("ui_p/data")->bytes().size(), 200000u);

    // The cache path joined with the name is answered from the cache too.
    auto cached =
        Finish(WebRequest::GetPackage(BundleCache::GetAllCachePaths().at(0), "ui_p", hash2, 0));
    EXPECT_EQ(cached->result(), Result::Success) << cached->error();
    EXPECT_TRUE(cached->fromCache());
}

// The cache is empty here, so a base inside the cache folder has nothing to answer with. The
// request must fail with its own message and not treat the folder as a local source of packages. A
// CRC of 0 asks for no CRC check, here and in the other tests.
TEST_F(PackageRequestTest, TheCacheFolderIsNoPlaceToFetchFrom) {
    auto r =
        Finish(WebRequest::GetPackage(BundleCache::GetAllCachePaths().at(0), "ui_p", hash2, 0));
    EXPECT_TRUE(r->isNetworkError());
    EXPECT_NE(r->error().find("not in the bundle cache"), std::string::npos) << r->error();
    EXPECT_FALSE(r->package());
}

TEST_F(PackageRequestTest, ChecksumOrHashMismatchFailsAndStoresNothing) {
    // The hash is right and the lowest bit of the CRC is flipped, so only the CRC check can turn
    // this body down. Such a failure counts as a network error too, which callers that retry can
    // rely on.
    auto badCrc = Finish(WebRequest::GetPackage(Base(), "ui_p", hash2, crc2 ^ 1));
    EXPECT_TRUE(badCrc->isNetworkError());
    EXPECT_EQ(badCrc->result(), Result::DataProcessingError);
    EXPECT_NE(badCrc->error().find("CRC"), std::string::npos) << badCrc->error();

    // The server holds v2, the manifest says v1: the body never sits under a hash it lacks.
    auto wrongHash = Finish(WebRequest::GetPackage(Base(), "ui_p", hash1, 0));
    EXPECT_EQ(wrongHash->result(), Result::DataProcessingError);
    EXPECT_NE(wrongHash->error().find("hash"), std::string::npos) << wrongHash->error();

    // After a failed check the partial file goes as well. A broken transfer keeps its file to
    // resume from, but a complete body with wrong bytes has nothing left to fetch, and keeping it
    // would make the next try fail again.
    EXPECT_TRUE(BundleCache::GetCachedVersions("ui_p").empty());
    EXPECT_FALSE(fs::exists(BundleCache::PartialPath("ui_p", hash1)));
    EXPECT_FALSE(fs::exists(BundleCache::PartialPath("ui_p", hash2)));

    // A body that is no package fails too, even when its hash and CRC are the ones asked for.
    std::vector<uint8_t> junk(5000, 'j');
    WriteFile(site / "AssetBundles/junk_p", junk);
    // Hash and CRC are both taken from the junk itself, so they match and only opening it as a
    // package can fail. The entry must not stay behind, or later hashed requests would be answered
    // with it.
    auto notPackage =
        Finish(WebRequest::GetPackage(Base(), "junk_p", Hash128::Compute(junk), Crc32(junk)));
    EXPECT_EQ(notPackage->result(), Result::DataProcessingError);
    EXPECT_TRUE(BundleCache::GetCachedVersions("junk_p").empty());

    // So does an empty body (no piece ever arrives to make the file); a local location, as
    // the test server sends no length for an empty file.
    WriteFile(site / "AssetBundles/empty_p", {});
    auto empty =
        Finish(WebRequest::GetPackage(site / "AssetBundles", "empty_p", Hash128::Compute({}), 0));
    EXPECT_EQ(empty->result(), Result::DataProcessingError);
    EXPECT_TRUE(BundleCache::GetCachedVersions("empty_p").empty());
    EXPECT_FALSE(fs::exists(BundleCache::PartialPath("empty_p", Hash128::Compute({}))));
}

TEST_F(PackageRequestTest, BodiesArrivingTogetherAreEachJudgedOnTheirOwnBytes) {
    // Several bodies of some MiB at once: the checks take turns and fall behind the transfers,
    // and a body that differs from what was asked for only in its last byte is still caught.
    struct Case {
        std::string name;
        bool rightHash, rightCrc;
    };
    // The mix puts good bodies between bad ones, so a check that used a neighbour's bytes or
    // result would show. e_p is wrong in both ways and its error is expected to name the CRC: that
    // mismatch is the one reported when both fail.
    const std::vector<Case> cases = {{"a_p", true, true},
                                     {"b_p", false, true},
                                     {"c_p", true, false},
                                     {"d_p", true, true},
                                     {"e_p", false, false}};
    std::vector<std::vector<uint8_t>> bodies;
    std::vector<Hash128> hashes;
    std::vector<std::shared_ptr<WebRequest>> requests;
    for (size_t i = 0; i < cases.size(); ++i) {
        // Each body has 3 MiB of payload and its own seed, 10 to 14, so no two are alike.
        bodies.push_back(MakePackage(cases[i].name, 3 << 20, static_cast<int>(10 + i)));
        WriteFile(site / ("AssetBundles/" + cases[i].name), bodies.back());
        auto asked = bodies.back();
        // The copy is changed, not the file on the server. The hash asked for belongs to a body
        // that differs in one bit of its last byte, so a check that ended early would miss it.
        if (!cases[i].rightHash) asked.back() ^= 1;
        hashes.push_back(Hash128::Compute(asked));
        uint32_t crc = Crc32(bodies.back()) ^ (cases[i].rightCrc ? 0u : 1u);
        requests.push_back(WebRequest::GetPackage(Base(), cases[i].name, hashes.back(), crc));
        // Sent without waiting, so that all five are under way together; the waiting is done in
        // the second loop.
        requests.back()->Send();
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        auto& r = requests[i];
        // An ASSERT, because the result and error read below mean nothing before the request is
        // done.
        ASSERT_TRUE(r->Wait(std::chrono::seconds(30))) << c.name;
        EXPECT_EQ(r->downloadedBytes(), bodies[i].size()) << c.name;
        if (c.rightHash && c.rightCrc) {
            ASSERT_EQ(r->result(), Result::Success) << c.name << ": " << r->error();
            EXPECT_EQ(ReadFile(BundleCache::EntryPath(c.name, hashes[i])), bodies[i]) << c.name;
        } else {
            EXPECT_EQ(r->result(), Result::DataProcessingError) << c.name;
            EXPECT_NE(r->error().find(c.rightCrc ? "hash" : "CRC"), std::string::npos)
                << c.name << ": " << r->error();
            // Neither an entry nor a partial file may remain for a refused body, even while its
            // neighbours are being stored.
            EXPECT_TRUE(BundleCache::GetCachedVersions(c.name).empty()) << c.name;
            EXPECT_FALSE(fs::exists(BundleCache::PartialPath(c.name, hashes[i]))) << c.name;
        }
    }
}

TEST_F(PackageRequestTest, AnAbortedDownloadKeepsItsPartialFileForTheNextTry) {
    auto bytes = MakePackage("slow_p", 2 << 20, 4);
    WriteFile(site / "AssetBundles/slow_p", bytes);
    const Hash128 hash = Hash128::Compute(bytes);
    // At 1 MiB/s the body of 2 MiB takes about two seconds, which leaves time to abort it midway.
    // `times = 1` limits the slowness to the first request, so the retry runs at full speed.
    server.SetFault("/AssetBundles/slow_p", {.bytesPerSecond = 1 << 20, .times = 1});
    auto r = WebRequest::GetPackage(Base(), "slow_p", hash, Crc32(bytes));
    r->Send();
    // Waits until at least 200000 bytes have arrived, about 0.2 s at this speed, and gives up
    // after 1000 * 5 ms = 5 s so that a stuck transfer fails the test instead of hanging it.
    for (int i = 0; i < 1000 && r->downloadedBytes() < 200000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    r->Abort();
    // Abort only asks for the end. The partial file may be measured once the request is done, as
    // until then more bytes could still be written to it.
    ASSERT_TRUE(r->Wait(std::chrono::seconds(10)));
    EXPECT_EQ(r->error(), "Request aborted");
    EXPECT_FALSE(BundleCache::IsVersionCached("slow_p", hash));
    const uint64_t kept = fs::file_size(BundleCache::PartialPath("slow_p", hash));
    EXPECT_GE(kept, 200000u);
    EXPECT_LT(kept, bytes.size());

    auto retry = Finish(WebRequest::GetPackage(Base(), "slow_p", hash, Crc32(bytes)));
    ASSERT_EQ(retry->result(), Result::Success) << retry->error();
    // A range counts from 0, so the size of the partial file is also the offset of the first byte
    // still missing. That the stored entry equals `bytes` shows the two parts join without a gap
    // or an overlap.
    EXPECT_EQ(server.requests().back().range, "bytes=" + std::to_string(kept) + "-");
    EXPECT_EQ(ReadFile(BundleCache::EntryPath("slow_p", hash)), bytes);
}

TEST_F(PackageRequestTest, OtherVersionsAreRemovedAfterASuccessfulHashedRequest) {
    // The older version is placed straight into its entry path, as an earlier run would have left
    // it, without a request.
    WriteFile(BundleCache::EntryPath("ui_p", hash1), v1);
    ASSERT_TRUE(BundleCache::IsVersionCached("ui_p", hash1));
    auto r = Finish(WebRequest::GetPackage(Base(), "ui_p", hash2, crc2));
    ASSERT_EQ(r->result(), Result::Success) << r->error();
    // The removal is a call of its own, made after the request has succeeded. Until then the older
    // version is still there to fall back on if the download fails.
    EXPECT_TRUE(BundleCache::ClearOtherCachedVersions("ui_p", hash2));
    EXPECT_EQ(BundleCache::GetCachedVersions("ui_p"), std::vector<Hash128>{hash2});
}

// A package folder seen to hold only its entry is not listed again while its modification time
// (kept in the durable list) is unchanged; whatever is put into it later is still removed, in
// the same process and in the next one.
TEST_F(PackageRequestTest, AFolderKnownToHoldOneEntryIsStillClearedAfterAChange) {
    auto r = Finish(WebRequest::GetPackage(Base(), "ui_p", hash2, crc2));
    ASSERT_EQ(r->result(), Result::Success) << r->error();
    // Without the pause the folder's modification time could equal that of a later change in the
    // same tick, and that change would go unnoticed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the change lies in a past tick
    // This call lists the folder, finds only hash2 in it and notes that; MakeDurable then writes
    // the note to the file. The line checked below is the name, a tab, "clean " and the hash.
    ASSERT_TRUE(BundleCache::ClearOtherCachedVersions("ui_p", hash2));
    ASSERT_TRUE(BundleCache::MakeDurable());
    const auto list = ReadFile(data / "BundleCache.durable");
    EXPECT_NE(std::string(list.begin(), list.end()).find("ui_p\tclean " + hash2.ToString()),
              std::string::npos);
    for (const bool nextProcess : {true, false}) {
        SCOPED_TRACE(nextProcess ? "next process" : "same process");
        // A new process is imitated by pointing the data path to another folder and back. The
        // pendingCount call between the two makes the cache notice the first switch and let go of
        // its records; without it the path would be the old one again before anything looked.
        if (nextProcess) {  // the records are read again from the durable list
            TempFolder elsewhere;
            engine::Application::SetPersistentDataPath(elsewhere.str());
            BundleCache::pendingCount();
            engine::Application::SetPersistentDataPath(data.str());
        }
        // Both kinds of leftover are added after the folder was noted as clean: a finished entry
        // and a partial file. Each write changes the folder's modification time, so the note no
        // longer holds and the folder is listed again.
        WriteFile(BundleCache::EntryPath("ui_p", hash1), v1);
        WriteFile(BundleCache::PartialPath("ui_p", hash1), v1);
        EXPECT_TRUE(BundleCache::ClearOtherCachedVersions("ui_p", hash2));
        EXPECT_EQ(BundleCache::GetCachedVersions("ui_p"), std::vector<Hash128>{hash2});
        EXPECT_FALSE(fs::exists(BundleCache::PartialPath("ui_p", hash1)));
    }
}

TEST_F(PackageRequestTest, ABrokenDownloadResumesWhereItStopped) {
    // The server closes the connection after 70000 bytes, once. What arrived stays in the partial
    // file, whose size is exactly that.
    server.SetFault("/AssetBundles/ui_p", {.breakAfter = 70000, .times = 1});
    auto broken = Finish(WebRequest::GetPackage(Base(), "ui_p", hash2, crc2));
    EXPECT_TRUE(broken->isNetworkError());
    EXPECT_FALSE(BundleCache::IsVersionCached("ui_p", hash2));
    EXPECT_EQ(fs::file_size(BundleCache::PartialPath("ui_p", hash2)), 70000u);

    auto retry = Finish(WebRequest::GetPackage(Base(), "ui_p", hash2, crc2));
    ASSERT_EQ(retry->result(), Result::Success) << retry->error();
    EXPECT_EQ(server.requests().back().range, "bytes=70000-");
    // downloadedBytes counts what this request transferred, not the size of the package, so the
    // 70000 bytes from the first try are left out.
    EXPECT_EQ(retry->downloadedBytes(), v2.size() - 70000);
    EXPECT_EQ(ReadFile(BundleCache::EntryPath("ui_p", hash2)), v2);
    // The partial file has become the entry; one left beside it would be taken for the start of
    // another download.
    EXPECT_FALSE(fs::exists(BundleCache::PartialPath("ui_p", hash2)));
}

TEST_F(PackageRequestTest, AServerWithoutRangesSendsTheWholeBodyAgain) {
    server.SetFault("/AssetBundles/ui_p", {.breakAfter = 50000, .times = 1});
    Finish(WebRequest::GetPackage(Base(), "ui_p", hash2, crc2));
    // This server ignores the range and sends everything from the first byte. Appended to the
    // 50000 bytes already there, that would give a file with its beginning twice, so the partial
    // file has to be started afresh.
    server.SetFault("/AssetBundles/ui_p", {.noRanges = true});
    auto retry = Finish(WebRequest::GetPackage(Base(), "ui_p", hash2, crc2));
    ASSERT_EQ(retry->result(), Result::Success) << retry->error();
    EXPECT_EQ(ReadFile(BundleCache::EntryPath("ui_p", hash2)), v2);
}

TEST_F(PackageRequestTest, AStalePartialFileIsReplaced) {
    // Garbage longer than the file: the server refuses the range, the download starts over.
    WriteFile(BundleCache::PartialPath("ui_p", hash2), std::vector<uint8_t>(v2.size() + 10, 1));
    // The partial file is 10 bytes longer than the package, so the range asked for starts past its
    // end. The request recovers within itself and needs no second try from the caller.
    auto r = Finish(WebRequest::GetPackage(Base(), "ui_p", hash2, crc2));
    ASSERT_EQ(r->result(), Result::Success) << r->error();
    EXPECT_EQ(ReadFile(BundleCache::EntryPath("ui_p", hash2)), v2);

    // Garbage shorter than the file: resumed, found wrong by the hash, dropped.
    BundleCache::ClearCache();
    // The cache was cleared first because a stored version would answer without a transfer. The
    // 100 wrong bytes are completed to the right length with the rest of v2, so only the checks of
    // the content can tell.
    WriteFile(BundleCache::PartialPath("ui_p", hash2), std::vector<uint8_t>(100, 1));
    auto bad = Finish(WebRequest::GetPackage(Base(), "ui_p", hash2, crc2));
    EXPECT_EQ(bad->result(), Result::DataProcessingError);
    EXPECT_FALSE(fs::exists(BundleCache::PartialPath("ui_p", hash2)));
    // The failure dropped the bad beginning, so this try starts from byte 0 and succeeds. Had the
    // file been kept, every further try would end the same way.
    auto again = Finish(WebRequest::GetPackage(Base(), "ui_p", hash2, crc2));
    EXPECT_EQ(again->result(), Result::Success) << again->error();
}

TEST_F(PackageRequestTest, BadPackageNamesNeverReachAPathOrUrl) {
    // Each name could leave its folder, add a level to the path or put a control character into a
    // request. The one with a NUL is built with its length, as a plain literal would end after the
    // "a".
    for (std::string bad : std::vector<std::string>{"", ".", "..", "../ui_p", "a/b", "a\\b",
                                                    std::string("a\0b", 3), "a\nb", "a\x7f"}) {
        // The form with a hash and the one without both build a location from the name, so both
        // have to refuse it.
        for (bool hashed : {true, false}) {
            auto r = hashed ? WebRequest::GetPackage(Base(), bad, hash2, 0)
                            : WebRequest::GetPackage(Base(), bad, 0);
            Finish(r);
            EXPECT_TRUE(r->isNetworkError());
            EXPECT_NE(r->error().find("not a valid package name"), std::string::npos) << r->error();
            EXPECT_EQ(r->url().find(".."), std::string::npos);
        }
        // Naming the entry explicitly is refused the same way.
        auto identity =
            Finish(WebRequest::GetPackage(Base() + "ui_p", engine::CachedPackage{bad, hash2}, 0));
        EXPECT_TRUE(identity->isNetworkError());
    }
    // The names are refused before any transfer. This covers the explicit identity as well, where
    // the URL itself was a good one and only the entry's name was not.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PackageRequestTest, UnhashedRequestsBypassTheCache) {
    // The call without a hash: the CRC is checked, but with no hash to name an entry by, nothing
    // is stored.
    auto remote = Finish(WebRequest::GetPackage(Base(), "ui_p", crc2));
    ASSERT_EQ(remote->result(), Result::Success) << remote->error();
    EXPECT_EQ(remote->package()->LoadAsset<TextAsset>("ui_p/data")->bytes().size(), 200000u);
    EXPECT_TRUE(BundleCache::GetCachedVersions("ui_p").empty());

    auto local = Finish(WebRequest::GetPackage(site / "AssetBundles", "ui_p", 0));
    ASSERT_EQ(local->result(), Result::Success) << local->error();
    EXPECT_EQ(local->package()->name(), "ui_p");
    // A local file gets the same CRC check as a download; only the place the bytes come from
    // differs.
    auto localBadCrc = Finish(WebRequest::GetPackage(site / "AssetBundles", "ui_p", crc2 + 1));
    EXPECT_EQ(localBadCrc->result(), Result::DataProcessingError);

    // The two ways to be missing are told apart: a local file that cannot be read is a network
    // error, while a server that answers "not found" gives an HTTP error.
    auto missing = Finish(WebRequest::GetPackage(site / "AssetBundles", "none_p", 0));
    EXPECT_TRUE(missing->isNetworkError());
    auto remoteMissing = Finish(WebRequest::GetPackage(Base(), "none_p", 0));
    EXPECT_TRUE(remoteMissing->isHttpError());
}

// SetUp wrote the file only moments ago, so it may be too new to be trusted in place and be copied
// instead. IsVersionCached holds either way, and no request goes to the server.
TEST_F(PackageRequestTest, HashedRequestOfAPackagedFileCopiesItIntoTheCache) {
    auto r = Finish(WebRequest::GetPackage(site / "AssetBundles", "ui_p", hash2, crc2));
    ASSERT_EQ(r->result(), Result::Success) << r->error();
    EXPECT_TRUE(BundleCache::IsVersionCached("ui_p", hash2));
    EXPECT_EQ(server.requests().size(), 0u);
}

// Bytes that are already on this machine are answered inside Send: a frame task that sends such
// a request goes on in the same frame (a launch from them costs no frame per package).
TEST_F(PackageRequestTest, BytesAlreadyHereAreAnsweredWhenSent) {
    // Lets the packaged file written in SetUp become old enough to be trusted in place.
    SettleFileTimes();
    WriteFile(site / "UpdateManifest.txt", std::vector<uint8_t>{'{', '}'});
    const std::string packaged = site / "AssetBundles";
    struct Case {
        const char* name;
        std::function<std::shared_ptr<WebRequest>()> make;
    };
    // The order counts for the last two: the packaged request makes hash2 known to the cache, and
    // the request with the server's address is then answered from there. Run alone, the last case
    // would need a transfer and not be done after Send.
    const Case cases[] = {
        {"local text", [&] { return WebRequest::Get(site / "UpdateManifest.txt"); }},
        {"local package", [&] { return WebRequest::GetPackage(packaged, "ui_p", crc2); }},
        {"packaged, not yet cached",
         [&] { return WebRequest::GetPackage(packaged, "ui_p", hash2, crc2); }},
        {"cached", [&] { return WebRequest::GetPackage(Base(), "ui_p", hash2, crc2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = c.make();
        r->Send();
        // There is no Wait and no frame between Send and this check: the answer must be there when
        // Send returns.
        ASSERT_TRUE(r->isDone());
        EXPECT_EQ(r->result(), Result::Success) << r->error();
    }
    EXPECT_EQ(server.requests().size(), 0u);
    // A packaged file that fails its check fails at once as well, and is not stored.
    auto bad = WebRequest::GetPackage(packaged, "ui_p", hash1, 0);
    // The file holds v2 while hash1 is asked for. The check also runs inside Send, so the failure
    // is known as early as a success would be.
    bad->Send();
    ASSERT_TRUE(bad->isDone());
    EXPECT_EQ(bad->result(), Result::DataProcessingError);
    EXPECT_FALSE(BundleCache::IsVersionCached("ui_p", hash1));
}

// A packaged file is trusted by the cache where it lies: nothing is written for it in the cache
// folder, clearing the cache leaves it alone, a download of another version of the same package
// never writes to it, and the list that names it survives the process.
TEST_F(PackageRequestTest, APackagedFileIsTrustedWhereItLiesAndNeverWritten) {
    const std::string packagedFile = site / "AssetBundles/ui_p";
    SettleFileTimes();
    auto r = Finish(WebRequest::GetPackage(site / "AssetBundles", "ui_p", hash2, crc2));
    ASSERT_EQ(r->result(), Result::Success) << r->error();
    EXPECT_TRUE(BundleCache::IsTrusted("ui_p", hash2));
    EXPECT_FALSE(fs::exists(BundleCache::EntryPath("ui_p", hash2))) << "nothing linked or copied";
    // The record must be on disk before the switch below, as what is only in memory is lost with
    // the "process".
    ASSERT_TRUE(BundleCache::MakeDurable());
    // A later process reads the list: the cache path answers from the packaged file.
    BundleCache::SetDataFolder(data / "elsewhere");
    // The query does two jobs: it shows that another data folder does not know the record, and it
    // makes the cache load that folder's state, so that going back reads the list from disk again.
    EXPECT_FALSE(BundleCache::IsTrusted("ui_p", hash2));
    BundleCache::SetDataFolder("");
    auto fromCache =
        Finish(WebRequest::GetPackage(BundleCache::GetAllCachePaths().at(0), "ui_p", hash2, 0));
    ASSERT_EQ(fromCache->result(), Result::Success) << fromCache->error();
    EXPECT_EQ(server.requests().size(), 0u);
    {
        // Opens an entry for the other version, writes one byte and is destroyed without
        // finishing. The byte must go to a file of the writer's own; the comparison at the end
        // shows that it did not reach the packaged file.
        engine::BundleEntryWriter writer({"ui_p", hash1});
        std::string warning, error;
        ASSERT_TRUE(writer.Create(warning, error)) << error;
        ASSERT_EQ(::write(writer.fd(), "x", 1), 1);
    }
    EXPECT_TRUE(BundleCache::ClearOtherCachedVersions("ui_p", hash1));
    // For a packaged file, clearing means forgetting the record: the version no longer counts as
    // cached, though the file is still where it was.
    EXPECT_FALSE(BundleCache::IsVersionCached("ui_p", hash2)) << "another version is kept";
    // Trusted once more, so that ClearCache below has a record to drop and a chance to touch the
    // file.
    r = Finish(WebRequest::GetPackage(site / "AssetBundles", "ui_p", hash2, crc2));
    ASSERT_EQ(r->result(), Result::Success) << r->error();
    EXPECT_TRUE(BundleCache::ClearCache());
    EXPECT_FALSE(BundleCache::IsVersionCached("ui_p", hash2));
    EXPECT_EQ(ReadFile(packagedFile), v2) << "the packaged file is untouched";
}

// A record of a packaged package never vouches for a file that was replaced (an update of the
// installed program), changed in place, or removed since it was checked, in this process or a
// later one: the request checks the file again, and a wrong one fails.
TEST_F(PackageRequestTest, AStaleRecordOfAPackagedFileIsNotTrusted) {
    const std::string packagedFile = site / "AssetBundles/ui_p";
    struct Case {
        const char* name;
        std::function<void()> change;
        bool laterProcess;
    };
    const std::vector<Case> cases{
        {"replaced by another file",
         [&] {
             // The new bytes are written under another name and then renamed over the old one, so
             // the path leads to a different file while the old one was never written to. An
             // update commonly replaces files this way.
             WriteFile(packagedFile + ".new", v1);
             fs::rename(packagedFile + ".new", packagedFile);
         },
         false},
        {"replaced, seen by a later process",
         [&] {
             WriteFile(packagedFile + ".new", v1);
             fs::rename(packagedFile + ".new", packagedFile);
         },
         true},
        {"written in place, same size",
         [&] {
             std::vector<uint8_t> bytes = v2;
             // One bit of the last byte changes and the size stays the same, so a comparison of
             // sizes would see nothing. The single byte is written at its offset without
             // truncating, which keeps the file the same one too.
             bytes.back() ^= 1;
             const int fd = ::open(packagedFile.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::pwrite(fd, bytes.data() + bytes.size() - 1, 1, bytes.size() - 1), 1);
             ::close(fd);
         },
         true},
        {"removed", [&] { fs::remove(packagedFile); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case leaves the file changed or gone, so v2 is put back first. Settling comes
        // before the request, as a file that is too new would be copied and there would be no
        // record of it to go stale.
        WriteFile(packagedFile, v2);
        SettleFileTimes();
        ASSERT_TRUE(BundleCache::ClearCache());
        auto r = Finish(WebRequest::GetPackage(site / "AssetBundles", "ui_p", hash2, crc2));
        ASSERT_EQ(r->result(), Result::Success) << r->error();
        ASSERT_TRUE(BundleCache::MakeDurable());
        // Lets go of the request and the package it holds before the file under it is changed.
        r.reset();
        c.change();
        if (c.laterProcess) {
            BundleCache::SetDataFolder(data / "elsewhere");
            // Asked only to make the cache load the other folder's state; the answer does not
            // matter here.
            BundleCache::IsTrusted("ui_p", hash2);
            BundleCache::SetDataFolder("");
        }
        EXPECT_FALSE(BundleCache::IsTrusted("ui_p", hash2));
        EXPECT_FALSE(BundleCache::Verify("ui_p", hash2));
        EXPECT_FALSE(BundleCache::IsVersionCached("ui_p", hash2));
        // The CRC is 0, so the hash check alone has to find the changed bytes. In the last case
        // there is no file left to read.
        auto again = Finish(WebRequest::GetPackage(site / "AssetBundles", "ui_p", hash2, 0));
        EXPECT_NE(again->result(), Result::Success) << "the changed file is checked again";
    }
}

// A packaged file checked ahead (PackagedPrecheck) is trusted on that check only while it is the
// file that was read: one changed after its check began is checked again by its request, and a
// wrong one fails and is not trusted.
TEST_F(PackageRequestTest, APackagedFileChangedAfterItsCheckAheadIsCheckedAgain) {
    const std::string packagedFile = site / "AssetBundles/ui_p";
    // Both changes use these bytes: right length, one bit wrong at the very end.
    std::vector<uint8_t> flipped = v2;
    flipped.back() ^= 1;
    struct Case {
        const char* name;
        std::function<void()> change;
        bool trusted;
    };
    // The unchanged case is the control: without it, a check ahead that was never trusted would
    // pass the other two.
    const std::vector<Case> cases{
        {"unchanged", [] {}, true},
        {"written in place, same size",
         [&] {
             const int fd = ::open(packagedFile.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::pwrite(fd, flipped.data() + flipped.size() - 1, 1, flipped.size() - 1), 1);
             ::close(fd);
         },
         false},
        {"replaced by another file",
         [&] {
             WriteFile(packagedFile + ".new", flipped);
             fs::rename(packagedFile + ".new", packagedFile);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(packagedFile, v2);
        SettleFileTimes();
        ASSERT_TRUE(BundleCache::ClearCache());
        engine::PackagedPrecheck ahead({{packagedFile, "ui_p", hash2, crc2}});
        // Taking the result before the change makes sure the check has read the original bytes.
        // Otherwise the change could slip in first and the check would simply report a wrong hash,
        // which is not the case meant here.
        const auto checked = engine::PackagedPrecheck::Take(packagedFile, "ui_p", hash2);
        ASSERT_TRUE(checked);
        ASSERT_EQ(checked->hash, hash2) << "the check ahead read the right bytes";
        c.change();
        // The changed file is given time to age too, so it is not passed over just for being new:
        // what decides is that it is no longer the file that was checked.
        SettleFileTimes();
        auto r = Finish(WebRequest::GetPackage(site / "AssetBundles", "ui_p", hash2, crc2));
        EXPECT_EQ(r->result() == Result::Success, c.trusted) << r->error();
        EXPECT_EQ(BundleCache::IsTrusted("ui_p", hash2), c.trusted);
    }
}

TEST_F(PackageRequestTest, CacheIdentityNamesTheEntry) {
    // The URL ends in ui_p and so does the package's own name, yet the entry is kept as other_p:
    // the identity passed in wins over both. This lets a URL with any last segment fill a chosen
    // entry.
    auto r = Finish(WebRequest::GetPackage(server.url("/AssetBundles/ui_p"),
                                           engine::CachedPackage{"other_p", hash2}, 0));
    ASSERT_EQ(r->result(), Result::Success) << r->error();
    EXPECT_TRUE(BundleCache::IsVersionCached("other_p", hash2));
}

TEST(PackageName, PlainFileNamesOnly) {
    for (const char* good : {"ui_p", "AssetBundles", "a.b", "a b", "名前_p"})
        EXPECT_TRUE(engine::IsValidPackageName(good)) << good;
    // The last one is 256 characters long, one more than the 255 bytes common file systems allow
    // for a file name.
    for (std::string bad : std::vector<std::string>{"", ".", "..", "a/b", "/a", "a\\b", "a\tb",
                                                    std::string(1, '\0'), std::string(256, 'a')})
        EXPECT_FALSE(engine::IsValidPackageName(bad)) << bad;
}

class BundleCacheTest : public DataFolderTest {};

TEST_F(BundleCacheTest, EntriesFoldersAndClearing) {
    EXPECT_TRUE(BundleCache::ready());
    auto folders = BundleCache::GetAllCachePaths();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0], (data.path / "BundleCache").string());

    Hash128 a = *Hash128::Parse("000102030405060708090a0b0c0d0e0f");
    Hash128 b = *Hash128::Parse("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    // Parse takes capital letters but the text form is lower case, so one hash has a single
    // spelling in paths and lists.
    EXPECT_EQ(b.ToString(), std::string(32, 'f'));
    // One text is too short, the other has the right length but starts with letters that are not
    // hexadecimal. Both give an empty result, which must be tested before it is dereferenced.
    EXPECT_FALSE(Hash128::Parse("0001"));
    EXPECT_FALSE(Hash128::Parse("zz0102030405060708090a0b0c0d0e0f"));
    WriteText(BundleCache::EntryPath("x_p", a), "a");
    WriteText(BundleCache::EntryPath("x_p", b), "b");
    WriteText(BundleCache::EntryPath("y_p", a), "a");
    EXPECT_EQ(BundleCache::GetCachedVersions("x_p"), (std::vector<Hash128>{a, b}));
    // Removes one version only; its neighbour in the same package folder stays, as the next check
    // shows.
    EXPECT_TRUE(BundleCache::ClearCachedVersion("x_p", a));
    EXPECT_EQ(BundleCache::GetCachedVersions("x_p"), std::vector<Hash128>{b});
    EXPECT_TRUE(BundleCache::IsInsideCache(folders[0] + "/x_p"));
    EXPECT_FALSE(BundleCache::IsInsideCache(data / "elsewhere"));
    // The text begins with the cache folder, but ".." leads out of it again, so comparing the
    // beginnings alone would be wrong.
    EXPECT_FALSE(BundleCache::IsInsideCache(folders[0] + "/../x"));
    EXPECT_TRUE(BundleCache::ClearCache());
    EXPECT_FALSE(BundleCache::IsVersionCached("x_p", b));
    EXPECT_FALSE(BundleCache::IsVersionCached("y_p", a));
    // EntryPath refuses the name itself, so a caller that forgot to check it still gets no path
    // outside the cache.
    EXPECT_THROW(BundleCache::EntryPath("../x", a), engine::ArgumentError);
}

TEST_F(BundleCacheTest, EntryFoldersAreMadeOnce) {
    EXPECT_TRUE(BundleCache::MakeEntryFolder("x_p"));  // the cache folder with it, on first use
    // The result tells whether this call made the folder; finding it already there is no error.
    EXPECT_FALSE(BundleCache::MakeEntryFolder("x_p"));
    EXPECT_TRUE(fs::is_directory(fs::path(BundleCache::CacheFolder()) / "x_p"));
    // A plain file holds the name, so no folder can be made there. That is an IOError, unlike the
    // ArgumentError for a name that is not allowed at all.
    WriteText((fs::path(BundleCache::CacheFolder()) / "file_p").string(), "in the way");
    EXPECT_THROW(BundleCache::MakeEntryFolder("file_p"), engine::IOError);
    EXPECT_THROW(BundleCache::MakeEntryFolder(".."), engine::ArgumentError);
    BundleCache::FlushCacheFolder();
}

TEST(Hash128, IsTruncatedSha256AndCrcIsZlibs) {
    std::string abc = "abc";
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(abc.data()), abc.size());
    EXPECT_EQ(Hash128::Compute(bytes).ToString(), "ba7816bf8f01cfea414140de5dae2223");
    EXPECT_EQ(Crc32(bytes), 0x352441C2u);
    EXPECT_FALSE(Hash128{}.isValid());
}

// Bit by bit, as the polynomial defines it: the reference for the fast paths of Crc32.
uint32_t SlowCrc32(std::span<const uint8_t> data, uint32_t crc) {
    // The value is inverted on the way in and again on the way out. The inversion at the start
    // undoes the one at the end of the piece before, which is what lets a finished CRC serve as
    // the start value for the next piece.
    crc = ~crc;
    for (uint8_t b : data) {
        crc ^= b;
        // Eight bits per byte, lowest first. 0 - (crc & 1) is all ones when the low bit is set and
        // 0 otherwise, so the polynomial is applied only for a set bit, without a branch.
        for (int i = 0; i < 8; ++i)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

TEST(Hash128, CrcOfAnyLengthAlignmentAndStartValue) {
    // The 64 extra bytes leave room for the longest piece, 1 << 20, at the largest offset, 13.
    std::vector<uint8_t> data((1 << 20) + 64);
    uint32_t x = 12345;
    for (auto& b : data) {
        // A generator with a fixed seed, so a failure can be repeated. The byte is taken from bits
        // 23 to 30, as the low bits of such a generator repeat after short periods.
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 23);
    }
    // The sizes lie on and around 16, 64 and 256, where a fast path would change from blocks to
    // single bytes, and the offsets move the start off its alignment. A start value other than 0
    // shows that it is carried through each path.
    for (size_t size : {0, 1, 15, 16, 63, 64, 255, 256, 257, 271, 320, 1000, 4103, 65536, 1 << 20})
        for (size_t offset : {0, 1, 8, 13})
            for (uint32_t start : {0u, 0xDEADBEEFu}) {
                std::span<const uint8_t> part(data.data() + offset, size);
                ASSERT_EQ(Crc32(part, start), SlowCrc32(part, start))
                    << "size " << size << " offset " << offset << " start " << start;
            }
    // Pieces chain to the CRC of the whole.
    std::span<const uint8_t> all(data.data(), 300000);
    // The CRC of the first 100000 bytes is the start value for the other 200000.
    EXPECT_EQ(Crc32(all.subspan(100000), Crc32(all.first(100000))), SlowCrc32(all, 0));
}

}  // namespace
}  // namespace keel::engine_services_test
