// The resource registry: registering and releasing packages, and loading assets by
// *package*/*asset* paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Errors.h"
#include "engine/package/Package.h"
#include "engine/package/PackageWriter.h"
#include "engine/sprite/Sprite.h"
#include "engine/sprite/Texture.h"
#include "engine/test/World.h"
#include "launcher/HUResources.h"

namespace keel {

// Exercises the package registry with small packages that are built and loaded in memory. The
// registry is static, so the fixture empties it around each test, while a World member captures
// the log that many checks read. The tests follow a path from its package segment, through the
// registry lookup, to the asset inside the package, and pin which failures are logged and which
// are silent. The inspector class forwards to the two path helpers so that parsing can be checked
// without loading an asset.
class HUResourcesInspector {
public:
    static std::string GetPackageName(const std::string& path) {
        return HUResources::GetPackageName(path);
    }
    static HUResources::PackagePtr ParsePath(const std::string& path) {
        return HUResources::ParsePath(path);
    }
};

namespace {

using engine::LogLevel;
using engine::Package;
using engine::PackageWriter;
using engine::TextAsset;

// Each text holds its own path, so a test can tell from the content which asset a lookup returned.
// The writer's bytes are loaded straight back, so no file is involved.
std::shared_ptr<Package> MakePackage(const std::string& name, std::vector<std::string> texts) {
    PackageWriter writer(name);
    for (const auto& path : texts)
        writer.AddText(path, "data of " + path);
    return Package::LoadFromMemory(writer.ToBytes());
}

class HUResourcesTest : public ::testing::Test {
protected:
    // Entries left by an earlier test would change what Contains and Backup report. Passing false
    // releases packages without destroying assets already loaded from them.
    void SetUp() override { HUResources::RemoveAllAssetBundle(false); }
    void TearDown() override { HUResources::RemoveAllAssetBundle(false); }
    // Constructed before SetUp and destroyed after TearDown, so the registry is cleared while the
    // world still exists.
    engine::test::World world;
};

TEST_F(HUResourcesTest, AddingNothingIsAnArgumentError) {
    try {
        HUResources::AddAssetBundle(nullptr);
        FAIL() << "no error";
    } catch (const engine::ArgumentError& e) {
        EXPECT_EQ(e.paramName(), "assetBundle");
    }
    try {
        HUResources::AddRangeAssetBundle(nullptr);
        FAIL() << "no error";
    } catch (const engine::ArgumentError& e) {
        // The plural name shows that the list itself is checked, not just the packages in it.
        EXPECT_EQ(e.paramName(), "assetBundles");
    }
}

TEST_F(HUResourcesTest, RegistersReplacesAndReleases) {
    auto ui = MakePackage("ui_p", {"ui_p/panel"});
    auto sound = MakePackage("sound_p", {"sound_p/click"});
    HUResources::AddRangeAssetBundle(std::vector<HUResources::PackagePtr>{ui, sound});
    EXPECT_TRUE(world.log().Contains(LogLevel::Info, "cached assetBundle -> ui_p"));
    EXPECT_TRUE(world.log().Contains(LogLevel::Info, "cached assetBundle -> sound_p"));
    EXPECT_TRUE(HUResources::Contains("ui_p"));
    EXPECT_FALSE(HUResources::Contains("UI_P"));  // exact keys

    // A package of a registered name replaces the entry in place; the earlier one stays loaded.
    auto ui2 = MakePackage("ui_p", {"ui_p/panel"});
    HUResources::AddAssetBundle(ui2);
    // The order matters here: removing and appending would give sound, ui2 instead of ui2, sound.
    EXPECT_EQ(HUResources::Backup(), (std::vector<HUResources::PackagePtr>{ui2, sound}));
    EXPECT_TRUE(ui->isLoaded());

    // An unknown name is ignored even when unloading is requested, so both entries remain.
    HUResources::RemoveAssetBundle("missing_p", true);  // nothing
    EXPECT_EQ(HUResources::Backup().size(), 2u);

    // Unloading with true destroys what was loaded from the package.
    auto panel = ui2->LoadAsset<TextAsset>("ui_p/panel");
    ASSERT_TRUE(panel);
    HUResources::RemoveAssetBundle("ui_p", true);
    EXPECT_FALSE(ui2->isLoaded());
    // The test still holds its pointer, so the object can be asked for its state after the engine
    // side was destroyed.
    EXPECT_FALSE(panel->alive());
    EXPECT_FALSE(HUResources::Contains("ui_p"));

    // With false the assets already loaded stay usable.
    auto click = sound->LoadAsset<TextAsset>("sound_p/click");
    HUResources::RemoveAllAssetBundle(false);
    EXPECT_FALSE(sound->isLoaded());
    EXPECT_TRUE(click->alive());
    EXPECT_EQ(click->text(), "data of sound_p/click");
    EXPECT_TRUE(HUResources::Backup().empty());
}

TEST_F(HUResourcesTest, PackageNameIsTheFirstSegmentLowerCased) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {
        {"Ui_P\\Icons\\A", "ui_p"}, {"abc", "abc"}, {"/x", ""}, {"", ""}, {"A_P/b/c", "a_p"},
    };
    for (const auto& c : cases) {
        // Both slashes end the segment: "Ui_P\Icons\A" is cut to "Ui_P" and lower-cased to "ui_p".
        // A leading slash leaves an empty name, and a path with no slash is all name.
        EXPECT_EQ(HUResourcesInspector::GetPackageName(c.path), c.name) << c.path;
    }
    // An empty package name gives null without an error, which the empty log below confirms.
    EXPECT_EQ(HUResourcesInspector::ParsePath("/x"), nullptr);
    EXPECT_TRUE(world.log().lines().empty()) << world.log().Dump();
}

TEST_F(HUResourcesTest, LoadOfAnUnregisteredPackageLogsTwice) {
    EXPECT_EQ(HUResources::Load("ui_p/Panel"), nullptr);
    const auto lines = world.log().lines();
    ASSERT_EQ(lines.size(), 2u) << world.log().Dump();
    EXPECT_EQ(lines[0].level, LogLevel::Error);
    // The package lookup reports first, with the lower-cased name and then the path as the caller
    // wrote it; Load adds its own error afterwards.
    EXPECT_EQ(lines[0].text, "ui_p Package Not Found(ui_p/Panel)");
    EXPECT_EQ(lines[1].level, LogLevel::Error);
    EXPECT_EQ(lines[1].text, "Load ui_p/Panel Failed");
}

TEST_F(HUResourcesTest, LoadFindsTheAssetAtThePathInAnyCase) {
    HUResources::AddAssetBundle(MakePackage("ui_p", {"ui_p/panel", "ui_p/icons/a"}));
    auto asset = HUResources::Load("UI_P/Panel");
    ASSERT_TRUE(asset);
    // The asset part ignores case too: "UI_P/Panel" selects package ui_p and finds ui_p/panel.
    EXPECT_EQ(asset->path(), "ui_p/panel");
    auto text = HUResources::Load<TextAsset>("ui_p\\icons/A");
    EXPECT_EQ(text, nullptr);  // "\" is only read for the package segment
    text = HUResources::Load<TextAsset>("ui_p/icons/A");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "data of ui_p/icons/a");
    EXPECT_EQ(HUResources::Load<engine::Template>("ui_p/panel"), nullptr);  // another kind
    EXPECT_EQ(HUResources::Load("ui_p/none"), nullptr);
}

TEST_F(HUResourcesTest, LoadAllTakesLongerNamesContainingThePath) {
    HUResources::AddAssetBundle(MakePackage("ui_p", {"ui_p/icons", "ui_p/icons/a", "ui_p/iconset",
                                                     "ui_p/other", "ui_p/x/ui_p/icons2"}));
    auto all = HUResources::LoadAll("ui_p/Icons");
    ASSERT_TRUE(all);
    std::vector<std::string> paths;
    for (auto& a : *all)
        paths.push_back(a->path());
    // A match may sit anywhere in the name, which is why ui_p/x/ui_p/icons2 is included. The asset
    // named exactly ui_p/icons is left out because its name is no longer than the path, and
    // ui_p/other does not contain it.
    EXPECT_EQ(paths,
              (std::vector<std::string>{"ui_p/icons/a", "ui_p/iconset", "ui_p/x/ui_p/icons2"}));
    auto typed = HUResources::LoadAll<TextAsset>("ui_p/icons");
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->size(), 3u);
    auto none = HUResources::LoadAll("ui_p/nothing");
    // A registered package with no match gives an empty list, while an unregistered one gives no
    // list at all. Callers have to tell the two apart.
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(HUResources::LoadAll("gone_p/icons"));
}

TEST_F(HUResourcesTest, LoadAllAssetsNeedsTheExactName) {
    HUResources::AddAssetBundle(MakePackage("ui_p", {"ui_p/a", "ui_p/b"}));
    auto all = HUResources::LoadAllAssets("ui_p");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 2u);
    auto typed = HUResources::LoadAllAssets<engine::Template>("ui_p");
    ASSERT_TRUE(typed);
    EXPECT_TRUE(typed->empty());
    // Drops the line logged by the registration, so the check below covers only the failed lookup,
    // which is silent here, unlike in Load.
    world.log().Clear();
    EXPECT_FALSE(HUResources::LoadAllAssets("UI_P"));
    EXPECT_TRUE(world.log().lines().empty());
}

TEST_F(HUResourcesTest, LoadAssetWithSubAssetsGivesTheTextureAndItsSprites) {
    PackageWriter writer("atlas_p");
    // Sixteen pixels fill the 4 by 4 texture; the sprites split it into a left half from x 0 and a
    // right half from x 2.
    std::vector<engine::Color32> pixels(16, engine::Color32{255, 0, 0, 255});
    const size_t texture = writer.AddTexture("atlas_p/icons", 4, 4, pixels);
    writer.AddSprite(texture, "left", engine::Rect(0, 0, 2, 4), {1, 2});
    writer.AddSprite(texture, "right", engine::Rect(2, 0, 2, 4), {1, 2});
    HUResources::AddAssetBundle(Package::LoadFromMemory(writer.ToBytes()));

    auto all = HUResources::LoadAssetWithSubAssets("atlas_p/Icons");
    ASSERT_TRUE(all);
    // One texture plus two sprites, with the texture first; asking for sprites below filters the
    // texture out and leaves two.
    ASSERT_EQ(all->size(), 3u);
    EXPECT_TRUE((*all)[0]->Is<engine::Texture>());
    auto sprites = HUResources::LoadAssetWithSubAssets<engine::Sprite>("atlas_p/icons");
    ASSERT_TRUE(sprites);
    EXPECT_EQ(sprites->size(), 2u);
    EXPECT_FALSE(HUResources::LoadAssetWithSubAssets("none_p/icons"));
}

}  // namespace
}  // namespace keel
