// pkgtool packs PNG textures as artists' tools write them: every colour type and depth becomes
// the same RGBA pixels, row 0 at the bottom, with the sprites (and their borders) of the side
// file; a damaged or oversized PNG is refused with its name, and no package is written.
#include <gtest/gtest.h>
#include <png.h>

#include "PkgtoolRun.h"
#include "engine/package/Package.h"
#include "engine/sprite/Sprite.h"
#include "engine/sprite/Texture.h"
#include "support/ServicesFixture.h"

#ifdef KEEL_PKGTOOL

namespace keel::engine_services_test {
namespace {

// A 3 x 2 picture, top row first: red, green, blue over white, grey, black (alpha as given).
std::vector<uint8_t> Picture(uint8_t alpha = 255) {
    return {255, 0,   0,   alpha, 0,   255, 0,   alpha, 0, 0, 255, alpha,
            255, 255, 255, alpha, 128, 128, 128, alpha, 0, 0, 0,   alpha};
}

std::vector<uint8_t> Png(const std::vector<uint8_t>& rgba, int w, int h, png_uint_32 format) {
    // Written as RGBA, read back in the format asked for (grey, RGB without alpha, 16 bits, a
    // palette) and written again in it.
    std::vector<uint8_t> source;
    {
        png_image in{};
        in.version = PNG_IMAGE_VERSION;
        in.width = static_cast<png_uint_32>(w);
        in.height = static_cast<png_uint_32>(h);
        in.format = PNG_FORMAT_RGBA;
        png_alloc_size_t size = 0;
        png_image_write_to_memory(&in, nullptr, &size, 0, rgba.data(), 0, nullptr);
        source.resize(size);
        png_image_write_to_memory(&in, source.data(), &size, 0, rgba.data(), 0, nullptr);
        source.resize(size);
    }
    if (format == PNG_FORMAT_RGBA) return source;
    // Read back in the other format, then write that.
    png_image back{};
    back.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&back, source.data(), source.size());
    back.format = format;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(back));
    std::vector<uint8_t> colormap(256 * 4);  // room for RGBA entries
    png_image_finish_read(&back, nullptr, pixels.data(), 0,
                          (format & PNG_FORMAT_FLAG_COLORMAP) ? colormap.data() : nullptr);
    png_image out{};
    out.version = PNG_IMAGE_VERSION;
    out.width = back.width;
    out.height = back.height;
    out.format = format;
    out.colormap_entries = back.colormap_entries;
    png_alloc_size_t size = 0;
    const void* map = (format & PNG_FORMAT_FLAG_COLORMAP) ? colormap.data() : nullptr;
    png_image_write_to_memory(&out, nullptr, &size, 0, pixels.data(), 0, map);
    std::vector<uint8_t> bytes(size);
    png_image_write_to_memory(&out, bytes.data(), &size, 0, pixels.data(), 0, map);
    bytes.resize(size);
    return bytes;
}

class PkgtoolPngTest : public ::testing::Test {
protected:
    PkgtoolOutput Build() {
        return Pkgtool("build " + (dir / "content") + " " + (dir / "out") + " --version 1");
    }
    std::shared_ptr<engine::Package> Ui() {
        return engine::Package::LoadFromFile(dir / "out/AssetBundles/ui_p");
    }
    TempFolder dir;
};

TEST_F(PkgtoolPngTest, EveryKindOfPngBecomesTheSamePixels) {
    struct Case {
        const char* kind;
        png_uint_32 format;
        bool colour;
    };
    const Case cases[] = {
        {"RGBA", PNG_FORMAT_RGBA, true},
        {"RGB", PNG_FORMAT_RGB, true},
        {"16-bit RGBA", PNG_FORMAT_RGBA | PNG_FORMAT_FLAG_LINEAR, true},
        {"palette", PNG_FORMAT_RGBA_COLORMAP, true},
        {"grey", PNG_FORMAT_GRAY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        WriteFile(dir / "content/ui_p/pic.png", Png(Picture(), 3, 2, c.format));
        auto built = Build();
        ASSERT_EQ(built.code, 0) << built.text;
        auto texture = Ui()->LoadAsset<engine::Texture>("ui_p/pic");
        ASSERT_TRUE(texture);
        ASSERT_EQ(texture->width(), 3);
        ASSERT_EQ(texture->height(), 2);
        const auto& px = texture->pixelData();
        // Row 0 is the bottom: white, grey, black; then red, green, blue.
        const engine::Color32 bottomLeft = px[0], topLeft = px[3], topRight = px[5];
        EXPECT_EQ(bottomLeft.r, 255);
        EXPECT_EQ(bottomLeft.g, 255);
        EXPECT_EQ(px[2].r, 0);  // black at the bottom right
        EXPECT_EQ(topLeft.a, 255);
        if (c.colour) {
            EXPECT_EQ(topLeft.r, 255);
            EXPECT_EQ(topLeft.g, 0);
            EXPECT_EQ(topRight.b, 255);
            EXPECT_EQ(topRight.r, 0);
        } else {
            EXPECT_EQ(topLeft.r, topLeft.g) << "grey stays grey";
        }
        fs::remove_all(dir / "out");
    }
}

TEST_F(PkgtoolPngTest, SpritesOfASideFileKeepTheirRectsAndBorders) {
    WriteFile(dir / "content/ui_p/sheet.png", Png(Picture(200), 3, 2, PNG_FORMAT_RGBA));
    WriteText(dir / "content/ui_p/sheet.png.sprites.json",
              R"({"readable": true, "sprites": [
                   {"name": "frame", "rect": [0, 0, 3, 2], "border": [1, 0, 1, 1]},
                   {"name": "dot", "rect": [2, 1, 1, 1], "pivot": [0, 0]}]})");
    auto built = Build();
    ASSERT_EQ(built.code, 0) << built.text;
    auto sprites = Ui()->LoadAssetWithSubAssets<engine::Sprite>("ui_p/sheet");
    ASSERT_EQ(sprites.size(), 2u);
    EXPECT_EQ(sprites[0]->name(), "frame");
    EXPECT_EQ(sprites[0]->border().x, 1);
    EXPECT_EQ(sprites[0]->border().y, 0);
    EXPECT_EQ(sprites[0]->border().z, 1);
    EXPECT_EQ(sprites[0]->border().w, 1);
    EXPECT_EQ(sprites[1]->rect().x, 2);
    EXPECT_EQ(sprites[1]->border().x, 0) << "no border given: none";
    EXPECT_TRUE(sprites[1]->texture()->isReadable());
    EXPECT_EQ(sprites[1]->texture()->GetPixels32()[5].a, 200);
}

TEST_F(PkgtoolPngTest, ABadPngOrSideFileIsRefusedWithItsName) {
    const auto good = Png(Picture(), 3, 2, PNG_FORMAT_RGBA);
    // A header that claims 100000 pixels a side: refused before anything is allocated for it.
    auto huge = good;
    huge[16] = 0, huge[17] = 1, huge[18] = 0x86, huge[19] = 0xA0;  // width 100000
    struct Case {
        const char* what;
        std::vector<uint8_t> png;
        std::string sideFile;
        std::string message;
    };
    const Case cases[] = {
        {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + 40), "", "pic.png"},
        {"not a PNG", std::vector<uint8_t>{'P', '6', '\n'}, "", "pic.png"},
        {"too large", huge, "", "pic.png"},
        {"a negative border", good, R"({"sprites":[{"name":"a","border":[-1,0,0,0]}]})", "border"},
        {"borders wider than the sprite", good,
         R"({"sprites":[{"name":"a","rect":[0,0,3,2],"border":[2,0,2,0]}]})", "borders"},
        {"a border of three numbers", good, R"({"sprites":[{"name":"a","border":[1,1,1]}]})",
         "border"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "content");
        WriteFile(dir / "content/ui_p/pic.png", c.png);
        if (!c.sideFile.empty()) WriteText(dir / "content/ui_p/pic.png.sprites.json", c.sideFile);
        auto built = Build();
        EXPECT_NE(built.code, 0);
        EXPECT_NE(built.text.find(c.message), std::string::npos) << built.text;
        EXPECT_FALSE(fs::exists(dir / "out/AssetBundles/ui_p"));
    }
}

}  // namespace
}  // namespace keel::engine_services_test

#endif
