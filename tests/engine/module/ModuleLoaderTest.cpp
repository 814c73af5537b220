/*
 * Checks that native module code runs only after its Ed25519 signature verifies against the public
 * key in the settings, and that metadata images are validated separately. The fixture signs the
 * real test module with a generated key and points an environment variable at a marker file. The
 * module appends to that file as its code runs, so the file's text shows whether code ran and in
 * what order. Settings and component registrations are process-wide, so the key is set before each
 * load and removed afterwards, and the refusals are tested before the successful load.
 */
#include "engine/module/ModuleLoader.h"

#include <gtest/gtest.h>
#include <nettle/eddsa.h>

#include <cstdlib>

#include "engine/SceneObject.h"
#include "engine/Settings.h"
#include "engine/package/Package.h"
#include "engine/template/ComponentRegistry.h"
#include "engine/template/Template.h"
#include "engine/test/World.h"
#include "support/ServicesFixture.h"

namespace keel::engine_services_test {
namespace {

using engine::ModuleLoader;
using engine::ModuleLoadError;

// The private key is filled from the seed with byte arithmetic that wraps at 256, so runs are
// repeatable and seeds 1 and 99 give unrelated signers.
struct KeyPair {
    uint8_t priv[ED25519_KEY_SIZE];
    uint8_t pub[ED25519_KEY_SIZE];
    explicit KeyPair(uint8_t seed) {
        for (size_t i = 0; i < sizeof priv; ++i)
            priv[i] = static_cast<uint8_t>(seed + i * 7);
        ed25519_sha512_public_key(pub, priv);
    }
    // The signature is detached and covers the whole byte sequence, so changing one bit of either
    // makes verification fail.
    std::vector<uint8_t> Sign(const std::vector<uint8_t>& bytes) const {
        std::vector<uint8_t> sig(ED25519_SIGNATURE_SIZE);
        ed25519_sha512_sign(pub, priv, bytes.size(), bytes.data(), sig.data());
        return sig;
    }
    std::string PublicHex() const {
        std::string s;
        // Room for two hex digits and the terminating zero. The bytes are unsigned, so a value
        // such as 0xff prints as "ff" without sign extension.
        char b[3];
        for (uint8_t c : pub)
            std::snprintf(b, sizeof b, "%02x", c), s += b;
        return s;
    }
};

class ModuleLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        module = ReadFile(KEEL_TEST_MODULE_PATH);
        ASSERT_FALSE(module.empty());
        marker = dir / "marker.txt";
        ::setenv("KEEL_TEST_MODULE_MARKER", marker.c_str(), 1);
        // The key is put in place before the test body runs; a test that needs another key
        // overwrites it.
        engine::Settings::Global().Set("module.publicKey", trusted.PublicHex());
    }
    void TearDown() override {
        ::unsetenv("KEEL_TEST_MODULE_MARKER");
        engine::Settings::Global().Remove("module.publicKey");
    }
    // Returns everything written so far, so later checks expect the earlier lines as well.
    std::string Marks() const {
        auto bytes = ReadFile(marker);
        return std::string(bytes.begin(), bytes.end());
    }

    TempFolder dir;
    std::string marker;
    std::vector<uint8_t> module;
    KeyPair trusted{1}, stranger{99};
};

TEST_F(ModuleLoaderTest, UncheckedCodeNeverRunsAndASignedModuleLoads) {
    // Every refusal comes before any of the module's code runs (its static initialiser would
    // write to the marker file and register its component type).
    std::vector<uint8_t> tampered = module;
    // One flipped bit in the middle leaves the size unchanged, so the signature check has to
    // notice the content.
    tampered[tampered.size() / 2] ^= 1;
    auto badSig = trusted.Sign(module);
    badSig[3] ^= 0x40;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes, signature;
        std::string key;
    } cases[] = {
        {"no signature", module, {}, trusted.PublicHex()},
        {"damaged signature", module, badSig, trusted.PublicHex()},
        {"signed by another key", module, stranger.Sign(module), trusted.PublicHex()},
        {"code changed after signing", tampered, trusted.Sign(module), trusted.PublicHex()},
        {"short signature", module, std::vector<uint8_t>(10, 1), trusted.PublicHex()},
        {"no public key", module, trusted.Sign(module), ""},
        {"bad public key", module, trusted.Sign(module), "abcd"},
    };
    for (auto& c : cases) {
        engine::Settings::Global().Set("module.publicKey", c.key);
        EXPECT_THROW(ModuleLoader::Load(c.bytes, c.signature, "game"), ModuleLoadError) << c.what;
    }
    // Checked once after the loop: the marker accumulates, so code run by any of the refused loads
    // would show here.
    EXPECT_EQ(Marks(), "") << "no code of the module ran";
    EXPECT_FALSE(engine::ComponentRegistry::IsRegistered("ModuleGreeter"));

    // The last refused case left an unusable key in the global settings, so the good one must be
    // restored first.
    engine::Settings::Global().Set("module.publicKey", trusted.PublicHex());
    auto loaded = ModuleLoader::Load(module, trusted.Sign(module), "game");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->name(), "game");
    EXPECT_TRUE(loaded->GetSymbol("keel_module_init"));
    // The order matters: static initialisers run while the library is being loaded, before its
    // init function can be called, and each runs once.
    EXPECT_EQ(Marks(), "static-init\ninit\n");
    EXPECT_TRUE(engine::ComponentRegistry::IsRegistered("ModuleGreeter"));

    // Its component type can be the root component of a template from a package.
    engine::PackageWriter w("prefab_p");
    w.AddTemplate("prefab_p/canvas", R"({"name":"Canvas","components":[
        {"type":"ModuleGreeter","fields":{"greeting":"hi"}}],"children":[{"name":"child"}]})");
    auto pkg = engine::Package::LoadFromMemory(w.ToBytes());
    engine::test::World world;
    // The asset was added as "canvas" and is requested as "Canvas", so the lookup ignores case.
    // The object's name comes from the JSON.
    auto* obj = pkg->LoadAsset<engine::Template>("prefab_p/Canvas")->Instantiate();
    ASSERT_TRUE(obj);
    ASSERT_EQ(obj->allComponents().size(), 2u);  // the transform and the greeter
    EXPECT_EQ(obj->allComponents()[1]->typeName(), "ModuleGreeter");
    // The awake line contains "hi", which shows that the template's fields are filled in before
    // the component awakes.
    EXPECT_EQ(Marks(), "static-init\ninit\nawake:hi:Canvas\n");
}

TEST_F(ModuleLoaderTest, LoadFromPackageNeedsTheSignatureAsset) {
    engine::PackageWriter w("scripts_p");
    w.AddText("scripts_p/game.so", std::span<const uint8_t>(module));
    auto unsigned_ = engine::Package::LoadFromMemory(w.ToBytes());
    // The package holds the module but no signature for it, and that is refused just like a module
    // that is absent altogether.
    EXPECT_THROW(ModuleLoader::LoadFromPackage(*unsigned_, "game.so"), ModuleLoadError);
    EXPECT_THROW(ModuleLoader::LoadFromPackage(*unsigned_, "missing.so"), ModuleLoadError);
    EXPECT_EQ(Marks(), "");
}

TEST(ModuleMetadata, ImagesAreValidatedAndRegisteredByName) {
    auto image = ReadFile(KEEL_TEST_MODULE_PATH);
    using engine::MetadataMode;
    using engine::MetadataResult;
    EXPECT_EQ(ModuleLoader::LoadMetadataForAOTAssembly(image, MetadataMode::Superset),
              MetadataResult::Ok);
    // The load call received bytes and a mode but no name, so the name has to come from the image
    // itself.
    EXPECT_TRUE(ModuleLoader::IsMetadataRegistered("keel_test_module.so"));
    EXPECT_EQ(ModuleLoader::LoadMetadataForAOTAssembly(image, MetadataMode::Superset),
              MetadataResult::Ok)
        << "the same image again";

    // Forty bytes keep the start of a real image but are shorter than the 64-byte header of a
    // 64-bit ELF file.
    std::vector<uint8_t> empty, junk(4096, 0x55), truncated(image.begin(), image.begin() + 40);
    std::vector<uint8_t> wrongClass = image;
    // The fifth byte of an ELF file states its class: 1 for 32-bit, 2 for 64-bit. The rest of the
    // image stays intact.
    wrongClass[4] = 1;  // 32-bit
    EXPECT_EQ(ModuleLoader::LoadMetadataForAOTAssembly(empty, MetadataMode::Superset),
              MetadataResult::EmptyImage);
    for (auto* bad : {&junk, &truncated, &wrongClass})
        EXPECT_EQ(ModuleLoader::LoadMetadataForAOTAssembly(*bad, MetadataMode::Superset),
                  MetadataResult::BadImageFormat);
    // The image is a good one, so the unknown mode is the sole reason for the refusal.
    EXPECT_EQ(ModuleLoader::LoadMetadataForAOTAssembly(image, static_cast<MetadataMode>(7)),
              MetadataResult::UnsupportedMode);
    EXPECT_STREQ(engine::MetadataModeName(MetadataMode::Superset), "Superset");
    EXPECT_STREQ(engine::MetadataResultName(MetadataResult::BadImageFormat), "BadImageFormat");
}

}  // namespace
}  // namespace keel::engine_services_test
