// Signed update manifests: with launcher.manifestPublicKey set, only a manifest whose detached
// signature verifies, has not expired and is not older than the newest accepted is used; any
// other stops the update before anything is written. Without the key the launcher works as
// before and says that manifests are not verified.
#include <gtest/gtest.h>
#include <nettle/eddsa.h>

#include <fstream>

#include "LaunchFixture.h"
#include "engine/Hex.h"
#include "engine/Settings.h"
#include "engine/Time.h"
#include "engine/bundle/BundleCache.h"
#include "engine/prefs/PreferencesStore.h"
#include "launcher/Const.h"
#include "launcher/ManifestSignature.h"

namespace keel::launcher_test {
namespace {

using engine::LogLevel;

// An Ed25519 key pair whose seed is one byte repeated 32 times, so each run gets the same keys and
// two different fill bytes give two unrelated pairs.
struct Key {
    std::vector<uint8_t> seed, pub;
    explicit Key(uint8_t fill) : seed(32, fill), pub(32) {
        ed25519_sha512_public_key(pub.data(), seed.data());
    }
};

// Returns the exact bytes, since signatures are made over them. A file that does not exist reads
// as an empty string, which the tests use to compare a sequence file that may be absent.
std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Builds the text of a signature file. The signed bytes cover the sequence and the expiry as well
// as the manifest, so changing one of the three afterwards breaks the signature. Nothing is
// checked here, which lets a test sign a time already past.
std::string SignatureFor(const Key& key, const std::string& manifest, int64_t sequence,
                         int64_t expires) {
    ManifestSignature s;
    s.Sequence = sequence;
    s.Expires = expires;
    // An Ed25519 signature is 64 bytes, and nettle writes them straight into this buffer, so the
    // room must exist before the call.
    s.Signature.resize(64);
    const auto bytes = ManifestSignature::SignedBytes(sequence, expires, manifest);
    ed25519_sha512_sign(key.pub.data(), key.seed.data(), bytes.size(), bytes.data(),
                        s.Signature.data());
    return s.ToJson();
}

class SignedManifest : public LaunchTest {
public:
    // `ours` is a member and so is already built when this body runs. Its 32 bytes become the 64
    // hex digits the setting needs.
    SignedManifest() {
        engine::Settings::Global().Set("launcher.manifestPublicKey", engine::ToHex(ours.pub));
    }
    // The settings are global to the process, so a key left behind would make later tests in the
    // same program demand signatures.
    ~SignedManifest() override { engine::Settings::Global().Remove("launcher.manifestPublicKey"); }

    fs::path ManifestFile() const { return remoteDir / "game/Android/UpdateManifest.txt"; }
    fs::path SignatureFile() const { return remoteDir / "game/Android/UpdateManifest.txt.sig"; }
    // Lies in the data folder, which Restart keeps, so the newest accepted sequence carries over
    // from one launch to the next.
    fs::path SequenceFile() const { return dataDir / "UpdateManifest.sequence"; }
    int64_t Now() const {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   engine::Time::WallNow().time_since_epoch())
            .count();
    }
    // Serves `content` signed by `key` with `sequence`, valid for a day.
    void Publish(const ContentSpec& content, int64_t sequence, const Key& key) {
        // The manifest has to be written first: the signature is made over the bytes read back
        // from that file.
        SetRemote(content);
        WriteText(SignatureFile(),
                  SignatureFor(key, Read(ManifestFile()), sequence, Now() + 86400));
    }
    // Restart alone keeps the folders, so the cache, the preferences and the accepted sequence are
    // removed by hand; the log is cleared so that request counts start at zero. The server's
    // folder is not touched here.
    void Fresh() {
        engine::BundleCache::ClearCache();
        engine::PreferencesStore::DeleteAll();
        fs::remove(SequenceFile());
        Restart();
        server->ClearLog();
    }

    Key ours{7};
    Key theirs{9};
};

TEST_F(SignedManifest, ASignedManifestIsUsedAndItsSequenceKept) {
    SetPackaged(StandardContent(1));
    Publish(StandardContent(2, "two"), 5, ours);
    Launch();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    EXPECT_EQ(Read(SequenceFile()), "5\n");
    EXPECT_FALSE(world().log().Contains(LogLevel::Warning, "not verified"));

    // The same manifest again on the next start (equal sequence), then a newer one.
    Restart();
    // Only a lower sequence is refused. Here 5 meets a stored 5 and passes; refusing equal ones
    // would block each start between two releases.
    Launch();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    Publish(StandardContent(3, "three"), 6, ours);
    Restart();
    Launch();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    EXPECT_EQ(Read(SequenceFile()), "6\n");
}

TEST_F(SignedManifest, WhatIsNotProvenIsRefusedAndNothingIsWritten) {
    // `serve` gets the fixture and lays out the server's copy for its row; `reason` is the part of
    // the error that shows the right check refused it.
    struct Case {
        const char* what;
        std::function<void(SignedManifest&)> serve;
        const char* reason;
    };
    const Case cases[] = {
        {"unsigned", [](SignedManifest& t) { t.SetRemote(StandardContent(2, "two")); },
         "is not signed"},
        {"a tampered byte",
         [](SignedManifest& t) {
             t.Publish(StandardContent(2, "two"), 5, t.ours);
             std::string text = Read(t.ManifestFile());
             // The searched text is 11 characters long, so offset 10 is the digit: version 2
             // becomes 3. The JSON stays well formed and the signature check has to catch the
             // change.
             text[text.find("\"Version\":2") + 10] = '3';
             t.WriteText(t.ManifestFile(), text);
         },
         "does not verify"},
        {"a sequence raised in the signature file (to pass for newer)",
         [](SignedManifest& t) {
             t.Publish(StandardContent(2, "two"), 5, t.ours);
             std::string sig = Read(t.SignatureFile());
             // The 12 characters replaced are the whole "Sequence":5 with its quotes. It fails
             // because the sequence is itself part of the signed bytes.
             sig.replace(sig.find("\"Sequence\":5"), 12, "\"Sequence\":9");
             t.WriteText(t.SignatureFile(), sig);
         },
         "does not verify"},
        {"signed with another key",
         [](SignedManifest& t) { t.Publish(StandardContent(2, "two"), 5, t.theirs); },
         "does not verify"},
        {"expired",
         [](SignedManifest& t) {
             // Signed with the right key over the right manifest, but with an expiry 60 seconds in
             // the past, so the time is the one thing wrong.
             t.SetRemote(StandardContent(2, "two"));
             t.WriteText(t.SignatureFile(),
                         SignatureFor(t.ours, Read(t.ManifestFile()), 5, t.Now() - 60));
         },
         "expired at"},
        {"the signature of another manifest",
         [](SignedManifest& t) {
             // Both manifests are genuine, but the signature for version 3 is saved and then put
             // beside version 2.
             t.Publish(StandardContent(3, "three"), 5, t.ours);
             const std::string other = Read(t.SignatureFile());
             t.SetRemote(StandardContent(2, "two"));
             t.WriteText(t.SignatureFile(), other);
         },
         "does not verify"},
        {"a replay of an older signed manifest",
         [](SignedManifest& t) {
             // Stands for a release with sequence 9 accepted earlier. The pair published next is
             // properly signed, and is refused because 8 is lower than 9.
             t.WriteText(t.SequenceFile(), "9\n");
             t.Publish(StandardContent(2, "two"), 8, t.ours);
         },
         "lower than 9"},
        {"a damaged signature file",
         [](SignedManifest& t) {
             t.SetRemote(StandardContent(2, "two"));
             t.WriteText(t.SignatureFile(), "{\"Sequence\":1}");
         },
         "cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Has to run before `serve`, since it deletes the sequence file that the replay row
        // writes.
        Fresh();
        SetPackaged(StandardContent(1));
        c.serve(*this);
        // Read after `serve`, so the replay row compares with "9\n" and the rows that store no
        // sequence with an empty string.
        const std::string sequenceBefore = Read(SequenceFile());
        Launch();
        ASSERT_EQ(Run(), Outcome::Stopped) << world().log().Dump();
        EXPECT_TRUE(world().log().Contains(LogLevel::Error, c.reason)) << world().log().Dump();
        EXPECT_TRUE(world().log().Contains(LogLevel::Error, "the remote manifest is refused"));
        EXPECT_FALSE(DialogOpen());
        EXPECT_EQ(Record(), std::nullopt) << "a cache record was written";
        EXPECT_TRUE(Downloads().empty());
        EXPECT_TRUE(engine::BundleCache::GetCachedVersions("ui_p").empty());
        EXPECT_EQ(Read(SequenceFile()), sequenceBefore);
        EXPECT_EQ(server->requestCount("/game/Android/UpdateManifest.txt"), 2)
            << "a refused pair is fetched once more (a release may switch between the two)";
    }
}

TEST_F(SignedManifest, AStalePairFromACacheIsRefusedAfterANewerOne) {
    SetPackaged(StandardContent(1));
    Publish(StandardContent(2, "two"), 5, ours);
    // The second Publish overwrites both files, so the old pair is kept in memory first. The new
    // manifest is kept as well, because the rows below overwrite it in turn.
    const std::string oldManifest = Read(ManifestFile());
    const std::string oldSignature = Read(SignatureFile());
    Publish(StandardContent(3, "three"), 6, ours);
    const std::string newManifest = Read(ManifestFile());
    Launch();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    const auto record = Record();

    struct Case {
        const char* what;
        std::string manifest, signature;
        const char* reason;
    };
    // The older pair still verifies, so its sequence, 5 against the stored 6, is what stops it. In
    // the mixed pair the signature covers the other manifest and fails before age matters.
    const Case cases[] = {
        {"the older pair", oldManifest, oldSignature, "lower than 6"},
        {"the new manifest beside the older signature", newManifest, oldSignature,
         "does not verify"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(ManifestFile(), c.manifest);
        WriteText(SignatureFile(), c.signature);
        // Restart and not Fresh: the stored 6 and the cache record must survive, as they are what
        // the stale files are judged against.
        Restart();
        server->ClearLog();
        Launch();
        ASSERT_EQ(Run(), Outcome::Stopped) << world().log().Dump();
        EXPECT_TRUE(world().log().Contains(LogLevel::Error, c.reason)) << world().log().Dump();
        EXPECT_EQ(Record(), record);
        EXPECT_EQ(Read(SequenceFile()), "6\n");
    }
}

TEST_F(SignedManifest, AMirrorThatLagsBehindIsPassedOver) {
    // A mirror still serving the previous release (a proper pair, but older than the newest
    // accepted) is that mirror's failure: the next one is asked. Only when every mirror serves
    // an older pair does the update stop.
    SetPackaged(StandardContent(1));
    Publish(StandardContent(2, "two"), 5, ours);
    const fs::path lagging = root / "lagging";
    fs::create_directories(lagging);
    // Copied between the two Publish calls, so this folder holds version 2 with sequence 5 while
    // the main server moves on to 6.
    fs::copy(remoteDir / "game", lagging / "game", fs::copy_options::recursive);
    Publish(StandardContent(3, "three"), 6, ours);
    Launch();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    const auto record = Record();
    keel::test::HttpTestServer behind(lagging.string());
    struct Case {
        const char* what;
        std::vector<const keel::test::HttpTestServer*> mirrors;
        Outcome outcome;
    };
    const Case cases[] = {
        {"the lagging mirror first", {&behind, server}, Outcome::MainScene},
        {"only lagging mirrors", {&behind, &behind}, Outcome::Stopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        // Mirrors are appended, so the second row relies on the list being empty after Restart;
        // the up-to-date server left over from the first row would turn Stopped into MainScene.
        for (const auto* m : c.mirrors)
            Const::updateUrls().push_back(m->hostPort() + "/game");
        Const::updateUrl() = Const::updateUrls().front();
        Launch();
        ASSERT_EQ(Run(), c.outcome) << world().log().Dump();
        // Searches the whole dump, whatever the level, because both rows must mention the refused
        // sequence although one of them ends well.
        EXPECT_NE(world().log().Dump().find("lower than 6"), std::string::npos)
            << world().log().Dump();
        // Unchanged in the first row too: the mirror that answers serves the release already
        // installed.
        EXPECT_EQ(Record(), record);
        EXPECT_EQ(Read(SequenceFile()), "6\n");
    }
}

TEST_F(SignedManifest, WithoutTheKeyManifestsLoadAsBeforeAndTheLogSaysSo) {
    // Undoes what the fixture's constructor set, before the first launch reads it.
    engine::Settings::Global().Remove("launcher.manifestPublicKey");
    SetPackaged(StandardContent(1));
    SetRemote(StandardContent(2, "two"));
    Launch();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    int said = 0;
    for (const auto& line : world().log().lines())
        if (line.text.find("manifests are not verified") != std::string::npos) ++said;
    EXPECT_EQ(said, 1);
    // Without a key the signature is not even requested, and no sequence is stored.
    EXPECT_EQ(server->requestCount("/game/Android/UpdateManifest.txt.sig"), 0);
    EXPECT_FALSE(fs::exists(SequenceFile()));

    // A key that is no key refuses every manifest rather than none.
    engine::Settings::Global().Set("launcher.manifestPublicKey", "not hex");
    Restart();
    Launch();
    ASSERT_EQ(Run(), Outcome::Stopped) << world().log().Dump();
    EXPECT_TRUE(world().log().Contains(LogLevel::Error, "is not 64 hex digits"));
}

}  // namespace
}  // namespace keel::launcher_test
