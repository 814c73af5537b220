/*
 * Builds one small package in memory and checks what the engine gives back when it is opened,
 * loaded from, unloaded or damaged. The expectations of those tests rest on the entry order and
 * counts in SamplePackage, so adding or moving an entry there means updating them. Damage is done
 * by editing the bytes at fixed header offsets, and RaiseTextureSize also repairs the table
 * checksum after its edit. The later tests leave the sample aside: they check what the writer
 * refuses, then how a dependency manifest orders, validates and serialises package names and
 * travels inside a package.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/Errors.h"
#include "engine/package/Crc32.h"
#include "engine/package/DependencyManifest.h"
#include "engine/package/Package.h"
#include "engine/sprite/Sprite.h"
#include "engine/sprite/Texture.h"
#include "engine/template/Template.h"
#include "support/ServicesFixture.h"

namespace keel::engine_services_test {
namespace {

using engine::AssetKind;
using engine::FormatError;
using engine::Package;
using engine::PackageWriter;
using engine::Sprite;
using engine::TextAsset;
using engine::Texture;

// Six assets under four listed paths: two texts, a template, a texture and its two sprites. The
// texture has to stay third, because RaiseTextureSize takes it from entries[2], and "ui_p/iconset"
// has to stay last, because another test damages the final byte and expects that asset to fail.
std::vector<uint8_t> SamplePackage() {
    PackageWriter w("ui_p");
    w.AddText("ui_p/Readme.txt", "hello");
    w.AddTemplate("ui_p/panel", R"({"name":"Panel","rect":{"sizeDelta":[10,20]}})");
    std::vector<engine::Color32> pixels(4 * 2, engine::Color32(255, 0, 0, 255));
    // One pixel differs from the rest in colour and alpha, so reading back index 1 shows both
    // pixel order and alpha surviving the round trip.
    pixels[1] = engine::Color32(0, 255, 0, 128);
    size_t tex = w.AddTexture("ui_p/icons/atlas", 4, 2, pixels, true);
    // Sprites refer to their texture by the index AddTexture returned. The two 2x2 rectangles
    // split the 4x2 texture into a left and a right half.
    w.AddSprite(tex, "icon_a", engine::Rect(0, 0, 2, 2), engine::Vector2(1, 1));
    w.AddSprite(tex, "icon_b", engine::Rect(2, 0, 2, 2), engine::Vector2(0, 0));
    w.AddText("ui_p/iconset", "x");
    return w.ToBytes();
}

TEST(Package, NameAssetNamesAndTypedLoads) {
    auto pkg = Package::LoadFromMemory(SamplePackage());
    EXPECT_EQ(pkg->name(), "ui_p");
    // Paths come back in the order added and in lower case ("Readme.txt" was written). Sprites are
    // not listed, hence four names for six assets.
    EXPECT_EQ(pkg->GetAllAssetNames(),
              (std::vector<std::string>{"ui_p/readme.txt", "ui_p/panel", "ui_p/icons/atlas",
                                        "ui_p/iconset"}));

    auto text = pkg->LoadAsset<TextAsset>("UI_P/README.TXT");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text(), "hello");
    EXPECT_EQ(pkg->LoadAsset<TextAsset>("readme.txt"), text) << "by last segment, loaded once";
    EXPECT_FALSE(pkg->LoadAsset<TextAsset>("ui_p/panel")) << "a template is no text asset";
    EXPECT_FALSE(pkg->LoadAsset<TextAsset>("ui_p/missing"));

    auto tex = pkg->LoadAsset<Texture>("ui_p/icons/atlas");
    ASSERT_TRUE(tex);
    EXPECT_EQ(tex->width(), 4);
    EXPECT_EQ(tex->height(), 2);
    EXPECT_EQ(tex->GetPixels32()[1], engine::Color32(0, 255, 0, 128));

    // The texture's path also finds its first sprite; sprites share the loaded texture.
    auto sprite = pkg->LoadAsset<Sprite>("ui_p/icons/atlas");
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->name(), "icon_a");
    EXPECT_EQ(sprite->texture(), tex);
    EXPECT_EQ(sprite->rect(), engine::Rect(0, 0, 2, 2));

    // Without a type the asset comes back as a general handle; As gives the typed one, or an empty
    // one if the kind differs.
    auto untyped = pkg->LoadAsset("ui_p/panel");
    ASSERT_TRUE(untyped);
    EXPECT_EQ(untyped->kind(), AssetKind::Template);
    EXPECT_EQ(untyped->As<engine::Template>()->name(), "Panel");
    EXPECT_FALSE(untyped->As<TextAsset>());
}

TEST(Package, AllAssetsAndSubAssets) {
    auto pkg = Package::LoadFromMemory(SamplePackage());
    auto sprites = pkg->LoadAllAssets<Sprite>();
    ASSERT_EQ(sprites.size(), 2u);
    EXPECT_EQ(sprites[1]->name(), "icon_b");
    EXPECT_EQ(pkg->LoadAllAssets<TextAsset>().size(), 2u);
    // 2 texts + 1 template + 1 texture + 2 sprites = 6.
    EXPECT_EQ(pkg->LoadAllAssets().size(), 6u);

    auto withSubs = pkg->LoadAssetWithSubAssets("ui_p/icons/atlas");
    // The main asset comes first, then its sprites in the order they were added. Asking for Sprite
    // below filters out the texture and leaves two.
    ASSERT_EQ(withSubs.size(), 3u);
    EXPECT_EQ(withSubs[0]->kind(), AssetKind::Texture);
    EXPECT_EQ(withSubs[2]->name(), "icon_b");
    EXPECT_EQ(pkg->LoadAssetWithSubAssets<Sprite>("ui_p/icons/atlas").size(), 2u);
    EXPECT_TRUE(pkg->LoadAssetWithSubAssets("ui_p/nothing").empty());
}

TEST(Package, UnloadWithAndWithoutDestroyingAssets) {
    auto pkg = Package::LoadFromMemory(SamplePackage());
    auto kept = pkg->LoadAsset<TextAsset>("ui_p/readme.txt");
    // Passing false closes the package but leaves loaded assets usable. Nothing can be loaded from
    // it afterwards, not even an asset that was loaded before.
    pkg->Unload(false);
    EXPECT_FALSE(pkg->isLoaded());
    EXPECT_TRUE(kept->alive());
    EXPECT_EQ(kept->text(), "hello");
    EXPECT_THROW(pkg->LoadAsset<TextAsset>("ui_p/readme.txt"), engine::InvalidOperationError);

    auto pkg2 = Package::LoadFromMemory(SamplePackage());
    auto text = pkg2->LoadAsset<TextAsset>("ui_p/readme.txt");
    auto tpl = pkg2->LoadAsset<engine::Template>("ui_p/panel");
    // Passing true also ends the loaded assets. Handles still held may be asked whether they are
    // alive, but their bytes are gone and a template refuses to instantiate.
    pkg2->Unload(true);
    EXPECT_FALSE(text->alive());
    EXPECT_TRUE(text->bytes().empty());
    EXPECT_FALSE(tpl->alive());
    EXPECT_THROW(tpl->Instantiate(), engine::InvalidOperationError);
}

TEST(Package, SameEntriesGiveSameBytes) {
    // Two separate writers must agree byte for byte, so nothing that varies between runs of the
    // writer, such as a clock value, may reach the output.
    EXPECT_EQ(SamplePackage(), SamplePackage());
}

TEST(Package, OpeningReadsTheTableOnly) {
    TempFolder dir;
    auto bytes = SamplePackage();
    bytes.back() ^= 0xFF;  // damage the last asset's data, not the table
    WriteFile(dir / "ui_p", bytes);
    // Opening succeeds despite the damage, and the undamaged text still loads; the bad byte is
    // noticed only when the asset that owns it is loaded.
    auto pkg = Package::LoadFromFile(dir / "ui_p");
    EXPECT_EQ(pkg->GetAllAssetNames().size(), 4u);
    EXPECT_EQ(pkg->LoadAsset<TextAsset>("ui_p/readme.txt")->text(), "hello");
    EXPECT_THROW(pkg->LoadAsset<TextAsset>("ui_p/iconset"), FormatError);
}

// Claims a 4 GiB texture for the sample's few compressed bytes (and keeps the table CRC right).
void RaiseTextureSize(std::vector<uint8_t>& b) {
    auto entries = Package::ParseTable(b, nullptr, b.size());
    uint64_t tableOffset;
    // The header offsets used here are 16 for the table's offset, 24 for its size (8 bytes each)
    // and 32 for its 4-byte CRC. Copying with memcpy avoids unaligned access.
    std::memcpy(&tableOffset, b.data() + 16, 8);
    // The texture is entry 2; find its size field by its stored value after the offsets.
    const uint64_t size = entries[2].size, huge = 0xFFFFFFF0ull;
    // Moves one byte at a time because the field need not be aligned, and stops at the first match
    // so that a single value changes. The bound keeps the 8-byte read inside the buffer.
    for (size_t i = tableOffset; i + 8 <= b.size(); ++i) {
        uint64_t v;
        std::memcpy(&v, b.data() + i, 8);
        if (v == size) {
            std::memcpy(b.data() + i, &huge, 8);
            break;
        }
    }
    uint64_t tableSize;
    std::memcpy(&tableSize, b.data() + 24, 8);
    // Has to follow the edit, since it covers the changed table. With a stale CRC the package
    // could be rejected for its checksum and the size check would never be reached.
    uint32_t crc = engine::Crc32(std::span<const uint8_t>(b.data() + tableOffset, tableSize));
    std::memcpy(b.data() + 32, &crc, 4);
}

TEST(Package, DamagedFilesAreFormatErrors) {
    const auto good = SamplePackage();
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // Each edit aims at one check made on opening. Setting the low bytes of a field to 0xFF makes
    // it large: two bytes give an entry count of at least 65535, three give a table size of at
    // least 16777215. Losing bytes from the end is noticed on opening, unlike a changed data byte,
    // which waits until its asset is loaded.
    const Case cases[] = {
        {"empty", [](auto& b) { b.clear(); }},
        {"short header", [](auto& b) { b.resize(20); }},
        {"bad signature", [](auto& b) { b[0] = 'X'; }},
        {"unknown version", [](auto& b) { b[8] = 9; }},
        {"table beyond end", [](auto& b) { b[24] = 0xFF, b[25] = 0xFF, b[26] = 0xFF; }},
        {"table byte flipped", [](auto& b) { b[45] ^= 1; }},
        {"cut inside the data", [](auto& b) { b.resize(b.size() - 3); }},
        {"entry count too large", [](auto& b) { b[12] = 0xFF, b[13] = 0xFF; }},
        {"inflated size beyond what deflate can give", [](auto& b) { RaiseTextureSize(b); }},
    };
    for (auto& c : cases) {
        auto bytes = good;
        c.damage(bytes);
        EXPECT_THROW(Package::LoadFromMemory(bytes), FormatError) << c.what;
    }
    // Run again because the exception type alone cannot tell which check refused the package; the
    // message shows that it was the size claim.
    auto inflated = good;
    RaiseTextureSize(inflated);
    try {
        Package::LoadFromMemory(inflated);
        ADD_FAILURE() << "a 4 GiB claim was accepted";
    } catch (const FormatError& e) {
        EXPECT_NE(std::string(e.what()).find("claims more data"), std::string::npos) << e.what();
    }
    TempFolder dir;
    EXPECT_THROW(Package::LoadFromFile(dir / "missing"), engine::IOError);
}

TEST(PackageWriter, RefusesBadNamesAndRepeatedPaths) {
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a\nb"})
        EXPECT_THROW(PackageWriter{bad}, engine::ArgumentError) << bad;
    PackageWriter w("a_p");
    w.AddText("a_p/x", "1");
    // Paths are compared without regard to case, so this repeats "a_p/x".
    EXPECT_THROW(w.AddText("A_P/X", "2"), engine::ArgumentError);
    // Template text is parsed when it is added, so bad JSON fails in the writer and not at load
    // time.
    EXPECT_THROW(w.AddTemplate("a_p/t", "{not json"), FormatError);
    EXPECT_THROW(w.AddSprite(0, "s", {}, {}), engine::ArgumentError) << "entry 0 is no texture";
}

TEST(DependencyManifest, AllDependenciesComeAfterWhatTheyNeed) {
    engine::DependencyManifest m;
    m.Add("ui_p", {"common_p", "font_p"});
    m.Add("common_p", {"font_p", "base_p"});
    m.Add("font_p", {"base_p"});
    m.Add("base_p", {});
    m.Add("alone_p", {});
    m.Validate();
    // Going through ui_p, common_p is met first and needs font_p, which needs base_p, giving
    // base_p, font_p, common_p. font_p and base_p are reached by more than one route but listed
    // once, and ui_p itself is left out.
    EXPECT_EQ(m.GetAllDependencies("ui_p"),
              (std::vector<std::string>{"base_p", "font_p", "common_p"}));
    EXPECT_EQ(m.GetAllDependencies("font_p"), (std::vector<std::string>{"base_p"}));
    EXPECT_TRUE(m.GetAllDependencies("alone_p").empty());
    EXPECT_TRUE(m.GetAllDependencies("unknown_p").empty());
    // Covers every package, each after its dependencies. ui_p was added first and pulls in the
    // other three before itself; alone_p follows.
    EXPECT_EQ(m.GetBuildOrder(),
              (std::vector<std::string>{"base_p", "font_p", "common_p", "ui_p", "alone_p"}));

    auto back = engine::DependencyManifest::Parse(m.Serialize());
    EXPECT_EQ(back->Serialize(), m.Serialize());
    EXPECT_EQ(back->GetAllDependencies("ui_p"), m.GetAllDependencies("ui_p"));
}

TEST(DependencyManifest, BadManifestsAreFormatErrors) {
    // The cases move from wrong overall shape, through missing or path-like names, to bad
    // references: b_p is never declared, a_p is declared twice, a_p and b_p need each other, a_p
    // needs itself, and a dependency is a number.
    const char* cases[] = {
        "",
        "[]",
        "{}",
        R"({"Packages":{}})",
        R"({"Packages":[{"Dependencies":[]}]})",
        R"({"Packages":[{"Name":"../x"}]})",
        R"({"Packages":[{"Name":"a_p","Dependencies":["b/c"]}]})",
        R"({"Packages":[{"Name":"a_p","Dependencies":["b_p"]}]})",
        R"({"Packages":[{"Name":"a_p"},{"Name":"a_p"}]})",
        R"({"Packages":[{"Name":"a_p","Dependencies":["b_p"]},{"Name":"b_p","Dependencies":["a_p"]}]})",
        R"({"Packages":[{"Name":"a_p","Dependencies":["a_p"]}]})",
        R"({"Packages":[{"Name":"a_p","Dependencies":[1]}]})",
    };
    for (const char* text : cases)
        EXPECT_THROW(engine::DependencyManifest::Parse(std::string_view(text)), FormatError)
            << text;
}

TEST(DependencyManifest, DeepChainsDoNotExhaustTheStack) {
    engine::DependencyManifest m;
    const int n = 20000;
    // Builds the chain p0 -> p1 -> ... -> p19999. One nested call per link would go 20000 deep, in
    // Validate as well as in the listing.
    for (int i = 0; i < n; ++i)
        m.Add("p" + std::to_string(i), i + 1 < n
                                           ? std::vector<std::string>{"p" + std::to_string(i + 1)}
                                           : std::vector<std::string>{});
    m.Validate();
    auto deps = m.GetAllDependencies("p0");
    ASSERT_EQ(deps.size(), static_cast<size_t>(n - 1));
    // The end of the chain needs nothing, so it comes first; p0 is not its own dependency, which
    // leaves 19999 names.
    EXPECT_EQ(deps.front(), "p" + std::to_string(n - 1));
}

TEST(DependencyManifest, StoredInTheDependencyPackage) {
    engine::DependencyManifest m;
    m.Add("a_p", {"b_p"});
    m.Add("b_p", {});
    PackageWriter w("AssetBundles");
    // The manifest is stored as an ordinary asset and found again by the same name, with a typed
    // load.
    w.AddManifest("AssetBundleManifest", m.Serialize());
    auto pkg = Package::LoadFromMemory(w.ToBytes());
    auto loaded = pkg->LoadAsset<engine::DependencyManifest>("AssetBundleManifest");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->GetAllDependencies("a_p"), std::vector<std::string>{"b_p"});
}

}  // namespace
}  // namespace keel::engine_services_test
