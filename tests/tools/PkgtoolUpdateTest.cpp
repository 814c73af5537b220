// pkgtool's side of updates, run as a program: `diff` with the bytes of an asset-level update
// beside the full ones, and `sign-manifest`.
#include <gtest/gtest.h>

#include <regex>

#include "PkgtoolRun.h"
#include "engine/Hex.h"
#include "launcher/ManifestSignature.h"
#include "support/ServicesFixture.h"

#ifdef KEEL_PKGTOOL

namespace keel::engine_services_test {
namespace {

// The same seed gives the same bytes on each run. Such noise hardly compresses, so the size bounds
// in the diff test hold even if packages are compressed.
std::string Noise(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    for (auto& c : out) {
        seed = seed * 1103515245u + 12345u;
        // The top byte is used because the low bits of a generator modulo 2^32 repeat in short
        // cycles.
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

// Copying the whole range keeps zero bytes, so offsets into the text match offsets in the file.
std::string Text(const std::string& path) {
    auto b = ReadFile(path);
    return std::string(b.begin(), b.end());
}

TEST(PkgtoolUpdate, DiffPrintsTheDeltaBytesBesideTheFullOnes) {
    TempFolder dir;
    const std::string content = dir / "content";
    for (uint32_t i = 0; i < 30; ++i)
        WriteText(content + "/big_p/a" + std::to_string(i) + ".bytes", Noise(3000, i + 1));
    WriteText(content + "/small_p/x.txt", "x");
    ASSERT_EQ(Pkgtool("build " + content + " " + (dir / "v1") + " --version 1").code, 0);
    ASSERT_EQ(Pkgtool("build " + content + " " + (dir / "old") + " --version 1 --format 1").code,
              0);
    // Seed 99 lies outside the 1 to 30 used above and the length stays 3000, so only the content
    // marks a7 as changed.
    WriteText(content + "/big_p/a7.bytes", Noise(3000, 99));
    WriteText(content + "/small_p/x.txt", "y");
    ASSERT_EQ(Pkgtool("build " + content + " " + (dir / "v2") + " --version 2").code, 0);

    const auto d =
        Pkgtool("diff " + (dir / "v1/UpdateManifest.txt") + " " + (dir / "v2/UpdateManifest.txt"));
    ASSERT_EQ(d.code, 0) << d.text;
    const auto big = fs::file_size(dir / "v2/AssetBundles/big_p");
    const auto small = fs::file_size(dir / "v2/AssetBundles/small_p");
    std::smatch m;
    // m points into d.text, which must outlive it. ASSERT stops on no match, because std::stoull
    // below would throw on an empty capture.
    ASSERT_TRUE(std::regex_search(d.text, m,
                                  std::regex("changed\tbig_p\t" + std::to_string(big) +
                                             "\tdelta ([0-9]+) bytes in ([0-9]+) requests")))
        << d.text;
    const uint64_t delta = std::stoull(m[1]);
    EXPECT_GT(delta, 3000u) << "the changed asset is fetched";
    // The thirty assets make big about 90,000 bytes, so the limit is near 9,000: room for one
    // asset of 3000 and the table.
    EXPECT_LT(delta, big / 10) << "the 29 others are not";
    EXPECT_EQ(m[2], "2") << "the table, then the one changed asset";
    // A package too small to gain shows its full size alone.
    EXPECT_NE(d.text.find("changed\tsmall_p\t" + std::to_string(small) + "\n"), std::string::npos)
        << d.text;
    // small_p has no delta, so it counts in full in both sums.
    EXPECT_NE(d.text.find("download\t" + std::to_string(big + small) + " bytes in 2 packages, " +
                          std::to_string(delta + small) + " bytes with asset-level updates"),
              std::string::npos)
        << d.text;

    // Format 1 packages (no entry hashes) give no delta.
    const auto from1 =
        Pkgtool("diff " + (dir / "old/UpdateManifest.txt") + " " + (dir / "v2/UpdateManifest.txt"));
    // The newline straight after the size rules out a delta on that line.
    EXPECT_NE(from1.text.find("changed\tbig_p\t" + std::to_string(big) + "\n"), std::string::npos)
        << from1.text;
    EXPECT_NE(Text(dir / "old/AssetBundles/big_p").substr(8, 1), "\x02");
}

TEST(PkgtoolUpdate, SignManifestSignsSequenceExpiryAndTheManifestTogether) {
    TempFolder dir;
    auto key = Pkgtool("keygen " + (dir / "key"));
    ASSERT_EQ(key.code, 0) << key.text;
    // The output starts with the public key as 64 hex digits, which make 32 bytes.
    const auto publicKey = engine::ParseHex(key.text.substr(0, 64)).value();
    const std::string manifest = dir / "UpdateManifest.txt";
    WriteText(manifest, R"({"Version":3,"Items":{}})");
    auto signedRun = Pkgtool("sign-manifest " + (dir / "key") + " " + manifest +
                             " --sequence 12 --expires-in 2d");
    ASSERT_EQ(signedRun.code, 0) << signedRun.text;
    const auto signature = ManifestSignature::Parse(Text(manifest + ".sig"));
    EXPECT_EQ(signature.Sequence, 12);
    const auto now = std::chrono::system_clock::now();
    const int64_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // 2d is 2 * 86400 = 172800 seconds. The clock is read after the tool has run, hence the
    // tolerance of a minute.
    EXPECT_NEAR(static_cast<double>(signature.Expires), static_cast<double>(seconds + 2 * 86400),
                60);
    int64_t accepted = 0;
    // The signed sequence equals the 12 passed in, so an equal sequence is accepted. accepted
    // starts at 0, so the 12 checked below must come from this call.
    EXPECT_EQ(CheckManifestSignature(Text(manifest), Text(manifest + ".sig"), publicKey, now, 12,
                                     &accepted),
              std::nullopt);
    EXPECT_EQ(accepted, 12);

    // Signing again replaces the .sig, here with options in the = form. The expiry is in seconds
    // since 1970, so 1000 is long past and the tool still signs it.
    ASSERT_EQ(
        Pkgtool("sign-manifest " + (dir / "key") + " " + manifest + " --sequence=13 --expires=1000")
            .code,
        0);
    EXPECT_EQ(ManifestSignature::Parse(Text(manifest + ".sig")).Expires, 1000);

    struct Case {
        const char* args;
        int code;
        const char* message;
    };
    // The -4 must be read as the value of --sequence, not as another option, to get the message
    // about its range.
    const Case cases[] = {
        {" --expires-in 2d", 2, "sign-manifest needs --sequence N"},
        {" --sequence 1", 2, "one of --expires-in DURATION and --expires SECONDS"},
        {" --sequence 1 --expires 9 --expires-in 2d", 2, "one of --expires-in"},
        {" --sequence -4 --expires-in 2d", 2, "--sequence takes a number of 0 or more"},
        {" --sequence 1 --expires-in 2w", 2, "--expires-in takes a duration such as 30d"},
        {" --sequence 1 --expires-in 2d --frobnicate", 2, "unknown option --frobnicate"},
    };
    for (const auto& c : cases) {
        auto r = Pkgtool("sign-manifest " + (dir / "key") + " " + manifest + c.args);
        EXPECT_EQ(r.code, c.code) << c.args << ": " << r.text;
        EXPECT_NE(r.text.find(c.message), std::string::npos) << c.args << ": " << r.text;
    }
}

}  // namespace
}  // namespace keel::engine_services_test

#endif
