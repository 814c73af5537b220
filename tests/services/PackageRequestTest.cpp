// Package requests through the bundle cache, against a real loopback server.
#include <gtest/gtest.h>

#include "ServicesFixture.h"
#include "engine/package/Package.h"
#include "engine/web/WebRequest.h"
#include "support/HttpTestServer.h"

namespace keel::services_test {
namespace {

using engine::BundleCache;
using engine::Crc32;
using engine::Hash128;
using engine::Package;
using engine::TextAsset;
using engine::WebRequest;
using test::HttpTestServer;
using Result = WebRequest::Result;

// Starts a request and blocks until it is done, for up to 20 seconds, then hands the same request
// back. It checks only that the request finished, so tests read result() and error() themselves.
// The tests send such requests to a loopback server or a local folder and then compare the answer,
// the files in the bundle cache and the server's request log. A request with a hash goes through
// the cache: partial file, checks, then the stored entry. A request without one leaves the cache
// alone.
std::shared_ptr<WebRequest> Finish(std::shared_ptr<WebRequest> r) {
    r->Send();
    EXPECT_TRUE(r->Wait(std::chrono::seconds(20))) << r->url();
    return r;
}

class PackageRequestTest : public DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        // Two versions of one package, differing in the last argument. Only v2 is put on the
        // server; v1 stands for an older version that a manifest or the cache may still name.
        v1 = MakePackage("ui_p", 200000, 1);
        v2 = MakePackage("ui_p", 200000, 2);
        WriteFile(site / "AssetBundles/ui_p", v2);
        // The hash and the CRC cover the whole package file, not the asset inside it.
        hash1 = Hash128::Compute(v1);
        hash2 = Hash128::Compute(v2);
        crc2 = Crc32(v2);
    }
    // Ends in a slash, because GetPackage joins it with the package name.
    std::string Base() const { return server.url("/AssetBundles/"); }

    // Must stay above `server`: members are initialised in the order they are declared, and the
    // server takes this folder's path. On the way out the server is destroyed first, while the
    // folder still exists.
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
    // The count of transferred bytes equals the file size, so nothing was resumed.
    EXPECT_EQ(first->downloadedBytes(), v2.size());
    EXPECT_TRUE(BundleCache::IsVersionCached("ui_p", hash2));
    // The cache holds the file byte for byte as served.
    EXPECT_EQ(ReadFile(BundleCache::EntryPath("ui_p", hash2)), v2);
    EXPECT_EQ(server.requestCount("/AssetBundles/ui_p"), 1);

    auto second = Finish(WebRequest::GetPackage(Base(), "ui_p", hash2, crc2));
    ASSERT_EQ(second->result(), Result::Success) << second->error();
    EXPECT_TRUE(second->fromCache());
    EXPECT_EQ(server.requestCount("/AssetBundles/ui_p"), 1) << "no transfer";
    EXPECT_EQ(second->package()->LoadAsset<TextAsset>("ui_p/data")->bytes().size(), 200000u);

    // The cache path joined with the name is answered from the cache too.
    auto cached =
        Finish(WebRequest::GetPackage(BundleCache::GetAllCachePaths().at(0), "ui_p", hash2, 0));
    // Passing 0 as the CRC doesn't fail the request, although the package has a CRC of its own.
    EXPECT_EQ(cached->result(), Result::Success) << cached->error();
    EXPECT_TRUE(cached->fromCache());
}

TEST_F(PackageRequestTest, TheCacheFolderIsNoPlaceToFetchFrom) {
    // The same request as the one that is answered from a filled cache, but here nothing is stored
    // yet. It must end with an error instead of reading from the cache folder as if it were a
    // source.
    auto r =
        Finish(WebRequest::GetPackage(BundleCache::GetAllCachePaths().at(0), "ui_p", hash2, 0));
    EXPECT_TRUE(r->isNetworkError());
    EXPECT_NE(r->error().find("not in the bundle cache"), std::string::npos) << r->error();
    EXPECT_FALSE(r->package());
}

TEST_F(PackageRequestTest, ChecksumOrHashMismatchFailsAndStoresNothing) {
    // Flipping the lowest bit gives a value that is sure to differ from the real CRC, while the
    // hash still matches.
    auto badCrc = Finish(WebRequest::GetPackage(Base(), "ui_p", hash2, crc2 ^ 1));
    EXPECT_TRUE(badCrc->isNetworkError());
    EXPECT_EQ(badCrc->result(), Result::DataProcessingError);
    EXPECT_NE(badCrc->error().find("CRC"), std::string::npos) << badCrc->error();

    // The server holds v2, the manifest says v1: the body never sits under a hash it lacks.
    auto wrongHash = Finish(WebRequest::GetPackage(Base(), "ui_p", hash1, 0));
    EXPECT_EQ(wrongHash->result(), Result::DataProcessingError);
    EXPECT_NE(wrongHash->error().find("hash"), std::string::npos) << wrongHash->error();

    EXPECT_TRUE(BundleCache::GetCachedVersions("ui_p").empty());
    // The partial files must go as well. A complete but wrong body left behind would be picked up
    // by the next request, which resumes from it.
    EXPECT_FALSE(fs::exists(BundleCache::PartialPath("ui_p", hash1)));
    EXPECT_FALSE(fs::exists(BundleCache::PartialPath("ui_p", hash2)));

    // A body that is no package fails too, even when its hash and CRC are the ones asked for.
    std::vector<uint8_t> junk(5000, 'j');
    WriteFile(site / "AssetBundles/junk_p", junk);
    auto notPackage =
        Finish(WebRequest::GetPackage(Base(), "junk_p", Hash128::Compute(junk), Crc32(junk)));
    EXPECT_EQ(notPackage->result(), Result::DataProcessingError);
    EXPECT_TRUE(BundleCache::GetCachedVersions("junk_p").empty());
}

TEST_F(PackageRequestTest, OtherVersionsAreRemovedAfterASuccessfulHashedRequest) {
    // Puts the old version straight into the cache, as if an earlier run had fetched it.
    WriteFile(BundleCache::EntryPath("ui_p", hash1), v1);
    ASSERT_TRUE(BundleCache::IsVersionCached("ui_p", hash1));
    auto r = Finish(WebRequest::GetPackage(Base(), "ui_p", hash2, crc2));
    ASSERT_EQ(r->result(), Result::Success) << r->error();
    // Dropping old versions is a separate call, made after the new one has arrived, so a failed
    // download leaves the old version usable.
    EXPECT_TRUE(BundleCache::ClearOtherCachedVersions("ui_p", hash2));
    EXPECT_EQ(BundleCache::GetCachedVersions("ui_p"), std::vector<Hash128>{hash2});
}

TEST_F(PackageRequestTest, ABrokenDownloadResumesWhereItStopped) {
    // The connection breaks after 70,000 bytes, once; the retry below is served normally.
    server.SetFault("/AssetBundles/ui_p", {.breakAfter = 70000, .times = 1});
    auto broken = Finish(WebRequest::GetPackage(Base(), "ui_p", hash2, crc2));
    EXPECT_TRUE(broken->isNetworkError());
    EXPECT_FALSE(BundleCache::IsVersionCached("ui_p", hash2));
    // The bytes received so far stay in the partial file, and its size is the offset for the next
    // request.
    EXPECT_EQ(fs::file_size(BundleCache::PartialPath("ui_p", hash2)), 70000u);

    auto retry = Finish(WebRequest::GetPackage(Base(), "ui_p", hash2, crc2));
    ASSERT_EQ(retry->result(), Result::Success) << retry->error();
    // Offsets count from 0: bytes 0 to 69999 are on disk, so the range starts at 70000.
    EXPECT_EQ(server.requests().back().range, "bytes=70000-");
    // Counts this transfer only, not the part that was already on disk.
    EXPECT_EQ(retry->downloadedBytes(), v2.size() - 70000);
    EXPECT_EQ(ReadFile(BundleCache::EntryPath("ui_p", hash2)), v2);
    EXPECT_FALSE(fs::exists(BundleCache::PartialPath("ui_p", hash2)));
}

TEST_F(PackageRequestTest, AServerWithoutRangesSendsTheWholeBodyAgain) {
    server.SetFault("/AssetBundles/ui_p", {.breakAfter = 50000, .times = 1});
    // Leaves 50,000 bytes in the partial file, so the next request asks for a range.
    Finish(WebRequest::GetPackage(Base(), "ui_p", hash2, crc2));
    server.SetFault("/AssetBundles/ui_p", {.noRanges = true});
    auto retry = Finish(WebRequest::GetPackage(Base(), "ui_p", hash2, crc2));
    ASSERT_EQ(retry->result(), Result::Success) << retry->error();
    // The full body has to replace the partial file. Appended to it, the result would be 50,000
    // bytes too long and fail the hash.
    EXPECT_EQ(ReadFile(BundleCache::EntryPath("ui_p", hash2)), v2);
}

TEST_F(PackageRequestTest, AStalePartialFileIsReplaced) {
    // Garbage longer than the file: the server refuses the range, the download starts over.
    WriteFile(BundleCache::PartialPath("ui_p", hash2), std::vector<uint8_t>(v2.size() + 10, 1));
    auto r = Finish(WebRequest::GetPackage(Base(), "ui_p", hash2, crc2));
    ASSERT_EQ(r->result(), Result::Success) << r->error();
    EXPECT_EQ(ReadFile(BundleCache::EntryPath("ui_p", hash2)), v2);

    // Garbage shorter than the file: resumed, found wrong by the hash, dropped.
    BundleCache::ClearCache();
    // The resumed file gets the right length but begins with 100 wrong bytes, which only the hash
    // can notice.
    WriteFile(BundleCache::PartialPath("ui_p", hash2), std::vector<uint8_t>(100, 1));
    auto bad = Finish(WebRequest::GetPackage(Base(), "ui_p", hash2, crc2));
    EXPECT_EQ(bad->result(), Result::DataProcessingError);
    EXPECT_FALSE(fs::exists(BundleCache::PartialPath("ui_p", hash2)));
    // Works because the failed attempt removed its partial file; otherwise each retry would resume
    // from the same wrong bytes.
    auto again = Finish(WebRequest::GetPackage(Base(), "ui_p", hash2, crc2));
    EXPECT_EQ(again->result(), Result::Success) << again->error();
}

TEST_F(PackageRequestTest, BadPackageNamesNeverReachAPathOrUrl) {
    // The length of 3 keeps the zero byte inside the name. Built from the literal alone, the
    // string would end at "a" and be valid.
    for (std::string bad : std::vector<std::string>{"", ".", "..", "../ui_p", "a/b", "a\\b",
                                                    std::string("a\0b", 3), "a\nb", "a\x7f"}) {
        for (bool hashed : {true, false}) {
            // Both forms are tried, since the unhashed one skips the cache but still builds a path
            // or URL from the name. The refusal arrives as a failed request, not as an exception.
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
    // No case got as far as the network, not even those with a valid URL.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(PackageRequestTest, UnhashedRequestsBypassTheCache) {
    // The third argument is a number here, so this is the form with a CRC and no hash.
    auto remote = Finish(WebRequest::GetPackage(Base(), "ui_p", crc2));
    ASSERT_EQ(remote->result(), Result::Success) << remote->error();
    EXPECT_EQ(remote->package()->LoadAsset<TextAsset>("ui_p/data")->bytes().size(), 200000u);
    EXPECT_TRUE(BundleCache::GetCachedVersions("ui_p").empty());

    // A plain folder instead of a URL: the package is read from disk.
    auto local = Finish(WebRequest::GetPackage(site / "AssetBundles", "ui_p", 0));
    ASSERT_EQ(local->result(), Result::Success) << local->error();
    EXPECT_EQ(local->package()->name(), "ui_p");
    auto localBadCrc = Finish(WebRequest::GetPackage(site / "AssetBundles", "ui_p", crc2 + 1));
    EXPECT_EQ(localBadCrc->result(), Result::DataProcessingError);

    auto missing = Finish(WebRequest::GetPackage(site / "AssetBundles", "none_p", 0));
    // A missing local file counts as a network error, a missing remote one as an HTTP error,
    // because there a server did answer.
    EXPECT_TRUE(missing->isNetworkError());
    auto remoteMissing = Finish(WebRequest::GetPackage(Base(), "none_p", 0));
    EXPECT_TRUE(remoteMissing->isHttpError());
}

TEST_F(PackageRequestTest, HashedRequestOfAPackagedFileCopiesItIntoTheCache) {
    auto r = Finish(WebRequest::GetPackage(site / "AssetBundles", "ui_p", hash2, crc2));
    ASSERT_EQ(r->result(), Result::Success) << r->error();
    EXPECT_TRUE(BundleCache::IsVersionCached("ui_p", hash2));
    // The local folder alone supplied the bytes.
    EXPECT_EQ(server.requests().size(), 0u);
}

TEST_F(PackageRequestTest, CacheIdentityNamesTheEntry) {
    // The address fetches ui_p while the entry is filed as other_p, so the cache name need not
    // match the last part of the URL.
    auto r = Finish(WebRequest::GetPackage(server.url("/AssetBundles/ui_p"),
                                           engine::CachedPackage{"other_p", hash2}, 0));
    ASSERT_EQ(r->result(), Result::Success) << r->error();
    EXPECT_TRUE(BundleCache::IsVersionCached("other_p", hash2));
}

TEST(BundleCache, PackageNames) {
    // Spaces, dots inside the name and non-ASCII letters are allowed.
    for (const char* good : {"ui_p", "AssetBundles", "a.b", "a b", "名前_p"})
        EXPECT_TRUE(BundleCache::IsValidPackageName(good)) << good;
    // The last two are a name made of one zero byte, which is not the same as an empty name, and
    // one that is too long at 256 bytes.
    for (std::string bad : std::vector<std::string>{"", ".", "..", "a/b", "/a", "a\\b", "a\tb",
                                                    std::string(1, '\0'), std::string(256, 'a')})
        EXPECT_FALSE(BundleCache::IsValidPackageName(bad)) << bad;
}

// Needs only a data folder of its own, so it leaves out the server and the packages.
class BundleCacheTest : public DataFolderTest {};

TEST_F(BundleCacheTest, EntriesFoldersAndClearing) {
    EXPECT_TRUE(BundleCache::ready());
    auto folders = BundleCache::GetAllCachePaths();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0], (data.path / "BundleCache").string());

    Hash128 a = *Hash128::Parse("000102030405060708090a0b0c0d0e0f");
    // Upper-case digits are accepted, but ToString writes lower case, so one hash has one
    // spelling.
    Hash128 b = *Hash128::Parse("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    EXPECT_EQ(b.ToString(), std::string(32, 'f'));
    // Parsing yields nothing for a wrong length or, on the next line, for 32 characters that
    // aren't all hex digits.
    EXPECT_FALSE(Hash128::Parse("0001"));
    EXPECT_FALSE(Hash128::Parse("zz0102030405060708090a0b0c0d0e0f"));
    // The contents are no packages: listing and clearing go by where the files lie, not by what is
    // in them.
    WriteText(BundleCache::EntryPath("x_p", a), "a");
    WriteText(BundleCache::EntryPath("x_p", b), "b");
    WriteText(BundleCache::EntryPath("y_p", a), "a");
    EXPECT_EQ(BundleCache::GetCachedVersions("x_p"), (std::vector<Hash128>{a, b}));
    // Removes one version of x_p and leaves the other.
    EXPECT_TRUE(BundleCache::ClearCachedVersion("x_p", a));
    EXPECT_EQ(BundleCache::GetCachedVersions("x_p"), std::vector<Hash128>{b});
    EXPECT_TRUE(BundleCache::IsInsideCache(folders[0] + "/x_p"));
    EXPECT_FALSE(BundleCache::IsInsideCache(data / "elsewhere"));
    // The path begins with the cache folder's text but leads out of it, so comparing prefixes
    // alone would give the wrong answer.
    EXPECT_FALSE(BundleCache::IsInsideCache(folders[0] + "/../x"));
    EXPECT_TRUE(BundleCache::ClearCache());
    EXPECT_FALSE(BundleCache::IsVersionCached("x_p", b));
    EXPECT_FALSE(BundleCache::IsVersionCached("y_p", a));
    // Called directly with a bad name, the cache throws, whereas a package request reports the
    // same mistake as its error.
    EXPECT_THROW(BundleCache::EntryPath("../x", a), engine::ArgumentError);
}

TEST(Hash128, IsTruncatedSha256AndCrcIsZlibs) {
    std::string abc = "abc";
    // Covers the three letters only, without the string's closing zero byte, which would change
    // both results.
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(abc.data()), abc.size());
    // 32 hex digits are 16 bytes, the first half of the 32-byte SHA-256 of "abc".
    EXPECT_EQ(Hash128::Compute(bytes).ToString(), "ba7816bf8f01cfea414140de5dae2223");
    EXPECT_EQ(Crc32(bytes), 0x352441C2u);
    // A default-made hash is all zeros and counts as no hash.
    EXPECT_FALSE(Hash128{}.isValid());
}

}  // namespace
}  // namespace keel::services_test
