// The scene handlers: the hot module loads (signature checked) when the update scene goes away,
// the metadata images are supplemented, the packages registered again, and the root template is
// instantiated when the main scene arrives.
#include <gtest/gtest.h>
#include <nettle/eddsa.h>

#include <fstream>
#include <random>

#include "LaunchFixture.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Settings.h"
#include "engine/package/Crc32.h"
#include "engine/package/Package.h"
#include "engine/package/PackageWriter.h"
#include "launcher/AOTDefine.h"
#include "launcher/HUResources.h"

namespace keel::launcher_test {
namespace {

using engine::LogLevel;

// Runs the launch with a real signed module and then drives the scene handlers on their own. A key
// pair made for the run signs the module, the public key goes into the global settings, and
// scripts_p is written into both the packaged and the served content before the launch. The order
// of log lines then proves the order of the steps: module, metadata images, packages again, root
// template. A second fixture calls the handlers directly with hand-made scenes, where registered
// packages and handlers are static state shared between calls.
std::vector<uint8_t> ReadBytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Writes the high half of each byte first, so 0xa5 becomes "a5" and a 32-byte key becomes 64
// characters.
std::string Hex(const uint8_t* bytes, size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// A key pair made for this test run; the public key goes into the settings.
struct TestSigner {
    uint8_t secret[ED25519_KEY_SIZE];
    uint8_t pub[ED25519_KEY_SIZE];
    TestSigner() {
        std::random_device random;
        for (auto& b : secret)
            b = static_cast<uint8_t>(random());
        // Derived only once the secret is filled, since the public key is computed from it.
        ed25519_sha512_public_key(pub, secret);
    }
    std::vector<uint8_t> Sign(const std::vector<uint8_t>& message) const {
        // Nettle writes a signature of fixed size into the caller's buffer, so the vector needs
        // its full length beforehand.
        std::vector<uint8_t> signature(ED25519_SIGNATURE_SIZE);
        ed25519_sha512_sign(pub, secret, message.size(), message.data(), signature.data());
        return signature;
    }
    // Must run before the module is loaded, because the signature is checked against this setting.
    // The key is a member array, so sizeof gives its length in bytes.
    void Trust() const { engine::Settings::Global().Set("module.publicKey", Hex(pub, sizeof pub)); }
};

// scripts_p: the test module, its signature, and the seven metadata images (only the framework
// image is a real shared object).
void WriteScripts(const fs::path& folder, const TestSigner& signer, bool goodSignature) {
    const auto module = ReadBytes(KEEL_LAUNCHER_TEST_MODULE);
    // ReadBytes returns an empty vector for a file it cannot open, and an empty module would
    // otherwise be signed and packed.
    ASSERT_FALSE(module.empty());
    engine::PackageWriter writer("scripts_p");
    writer.AddText("scripts_p/gamelogic.so", module);
    auto signature = signer.Sign(module);
    // Flips a single bit and keeps the length, so the signature is well formed and only its
    // verification can fail.
    if (!goodSignature) signature[0] ^= 1;
    writer.AddText("scripts_p/gamelogic.so.sig", signature);
    for (const auto& name : AOTDefine::AOTMetaAssemblyNames()) {
        if (name == "MyScripts.dll") {
            // The framework image reuses the module's bytes, which makes it the one image that can
            // load with Ok; the plain text in the others gives BadImageFormat.
            writer.AddText("scripts_p/" + name, module);
        } else {
            writer.AddText("scripts_p/" + name, std::string_view("not an image"));
        }
    }
    writer.Write((folder / "scripts_p").string());
}

class HotModuleTest : public LaunchTest {
protected:
    // Packaged content with scripts_p first; the server has the same.
    void Arrange(bool goodSignature) {
        signer.Trust();
        ContentSpec spec = StandardContent(1);
        // An empty spec reserves the first place in the manifest; the real package is written over
        // it below.
        spec.packages.insert(spec.packages.begin(), PackageSpec{"scripts_p", {}});
        for (const fs::path& base : {packagedDir, remoteDir / "game" / "Android"}) {
            auto manifest = WritePackages(base / "AssetBundles", spec);
            WriteScripts(base / "AssetBundles", signer, goodSignature);
            // The manifest describes the files as written.
            auto bytes = ReadBytes((base / "AssetBundles" / "scripts_p").string());
            // Hash, CRC and size come from the file read back from disk, because values computed
            // for the empty spec would not describe the signed package.
            UpdateItem item{"scripts_p", engine::Hash128::Compute(bytes).ToString(),
                            engine::Crc32(bytes), static_cast<int64_t>(bytes.size())};
            manifest.Items->Set("scripts_p", item);
            WriteText(base / "UpdateManifest.txt", manifest.ToJson());
        }
    }
    TestSigner signer;
};

TEST_F(HotModuleTest, SignedModuleLoadsThenTheRootTemplateRuns) {
    Arrange(true);
    Launch();
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    ASSERT_TRUE(HotUpdate::mainAssembly);
    // Unloading first: module, metadata in list order, packages again; then the template.
    std::vector<std::string> order;
    // Keeps only the lines that mark a step, so unrelated logging cannot disturb the comparison.
    // The rfind call with position 0 is a prefix test.
    for (const auto& line : world().log().lines()) {
        if (line.text == "load Assembly" || line.text == "test module init" ||
            line.text == "test root awake" ||
            line.text.rfind("LoadMetadataForAOTAssembly:", 0) == 0) {
            order.push_back(line.text);
        }
    }
    // The module's own init line comes first because "load Assembly" is logged after its
    // initialisation has run. With seven metadata lines and the awake line, ten entries are
    // expected.
    std::vector<std::string> expected{"test module init", "load Assembly"};
    for (const auto& name : AOTDefine::AOTMetaAssemblyNames()) {
        expected.push_back("LoadMetadataForAOTAssembly:" + name + ". mode:Superset ret:" +
                           (name == "MyScripts.dll" ? "Ok" : "BadImageFormat"));
    }
    expected.push_back("test root awake");
    EXPECT_EQ(order, expected) << world().log().Dump();
    // Four packages registered by the pipeline, four again from the snapshot.
    EXPECT_EQ(world().log().Count(LogLevel::Info, "cached assetBundle -> "), 8);
    auto* canvas = engine::SceneObject::Find("Canvas");
    ASSERT_TRUE(canvas);
    EXPECT_EQ(canvas->scene()->name(), "main");
    // Both handlers are gone.
    EXPECT_FALSE(engine::SceneManager::sceneUnloaded().Contains(&HotUpdate::OnSceneUnloaded));
    EXPECT_FALSE(engine::SceneManager::sceneLoaded().Contains(&HotUpdate::OnSceneLoaded));
}

TEST_F(HotModuleTest, BadSignatureStopsBeforeAnythingOfTheModuleRuns) {
    // The pointer is static and may still hold the module from an earlier test, which would make
    // the check below fail.
    HotUpdate::mainAssembly.reset();
    Arrange(false);
    Launch();
    // A rejected module does not keep the main scene from arriving; the failure shows only in the
    // log and in the steps that were skipped.
    ASSERT_EQ(Run(), Outcome::MainScene) << world().log().Dump();
    EXPECT_FALSE(HotUpdate::mainAssembly);
    EXPECT_TRUE(world().log().Contains(LogLevel::Error, "signature does not verify"));
    EXPECT_FALSE(world().log().Contains("test module init"));
    EXPECT_FALSE(world().log().Contains(LogLevel::Info, "load Assembly"));
    EXPECT_FALSE(world().log().Contains("LoadMetadataForAOTAssembly:"));
    // The steps after the failure did not run: no second registration, handler still there.
    EXPECT_EQ(world().log().Count(LogLevel::Info, "cached assetBundle -> "), 4);
    EXPECT_TRUE(engine::SceneManager::sceneUnloaded().Contains(&HotUpdate::OnSceneUnloaded));
}

class SceneHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        HUResources::RemoveAllAssetBundle(false);
        // Update gets index 0 and main index 1, so main is the current scene when the handlers are
        // called by hand.
        engine::SceneManager::SetBuildList({{"Update", {}}, {"main", {}}});
        engine::SceneManager::LoadSceneNow(1);
    }
    void TearDown() override { HUResources::RemoveAllAssetBundle(false); }
    engine::test::World world;
};

TEST_F(SceneHandlerTest, OnlyTheSceneNamedUpdateLoadsTheModule) {
    // The comparison is exact here, unlike for the main scene: "update" differs only in case and
    // is ignored without a log line.
    HotUpdate::OnSceneUnloaded(engine::Scene("update", 0));
    HotUpdate::OnSceneUnloaded(engine::Scene("Main", 1));
    EXPECT_TRUE(world.log().lines().empty()) << world.log().Dump();
    // The right name without scripts_p: logged, nothing else.
    HotUpdate::OnSceneUnloaded(engine::Scene("Update", 0));
    EXPECT_TRUE(world.log().Contains(LogLevel::Error, "scripts_p"));
}

TEST_F(SceneHandlerTest, MainInAnyCaseInstantiatesTheRootTemplateOnce) {
    engine::PackageWriter writer("prefab_p");
    writer.AddTemplate("prefab_p/canvas", R"({"name":"Root","rect":{}})");
    // Registered by hand so that the test can see when the handler removes itself.
    engine::SceneManager::sceneLoaded().Add(&HotUpdate::OnSceneLoaded);

    HotUpdate::OnSceneLoaded(engine::Scene("other", 2), engine::LoadSceneMode::Single);
    HotUpdate::OnSceneLoaded(engine::Scene("Main", 1), engine::LoadSceneMode::Additive);
    EXPECT_FALSE(engine::SceneObject::Find("Canvas"));  // prefab_p is not registered
    EXPECT_TRUE(world.log().Contains(LogLevel::Error, "Load prefab_p/Canvas Failed"));
    // A failed load leaves the handler registered, so a later arrival of the scene can try again,
    // as the call after the registration does.
    EXPECT_TRUE(engine::SceneManager::sceneLoaded().Contains(&HotUpdate::OnSceneLoaded));

    HUResources::AddAssetBundle(engine::Package::LoadFromMemory(writer.ToBytes()));
    HotUpdate::OnSceneLoaded(engine::Scene("MAIN", 1), engine::LoadSceneMode::Additive);
    ASSERT_TRUE(engine::SceneObject::Find("Canvas"));  // renamed from "Root"
    EXPECT_FALSE(engine::SceneManager::sceneLoaded().Contains(&HotUpdate::OnSceneLoaded));
}

TEST_F(SceneHandlerTest, MetadataFailuresAreLoggedAndTheLoopGoesOn) {
    engine::PackageWriter writer("scripts_p");
    for (const auto& name : AOTDefine::AOTMetaAssemblyNames()) {
        // The literal is split because a hex escape takes every hex digit that follows: joined,
        // the E would become part of the escape. The bytes start like an ELF file but stop there.
        writer.AddText("scripts_p/" + name, std::string_view("\x7f"
                                                             "ELF and nothing more"));
    }
    auto package = engine::Package::LoadFromMemory(writer.ToBytes());
    HotUpdate::LoadMetadataForAOTAssemblies(*package);
    // One line for each of the seven images shows that a malformed image does not end the loop.
    EXPECT_EQ(world.log().Count(LogLevel::Info, "ret:BadImageFormat"), 7);
    EXPECT_TRUE(world.log().Contains(
        LogLevel::Info, "LoadMetadataForAOTAssembly:AD.dll. mode:Superset ret:BadImageFormat"));

    engine::PackageWriter partial("scripts_p");
    partial.AddText("scripts_p/RuntimeBase.dll", std::string_view("x"));
    auto missing = engine::Package::LoadFromMemory(partial.ToBytes());
    // An image absent from the package is treated differently from a malformed one: it throws
    // instead of being logged. This package holds one entry, so the loop cannot complete.
    EXPECT_THROW(HotUpdate::LoadMetadataForAOTAssemblies(*missing), engine::Error);
}

}  // namespace
}  // namespace keel::launcher_test
