// Sprite atlases.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/SceneObject.h"
#include "engine/sprite/SpriteAtlas.h"
#include "engine/test/World.h"

namespace keel::engine {
namespace {

class SpriteAtlases : public ::testing::Test {
protected:
    test::World world;
};

TEST_F(SpriteAtlases, SpriteAtlasFindsSpritesByName) {
    auto texture = std::make_shared<Texture>(64, 64);
    auto a = Sprite::Create("coin", texture);
    auto b = Sprite::Create("gem", texture);
    auto c = Sprite::Create("coin", texture);
    // Two sprites share the name "coin" to pin down duplicates: both are kept and counted, and a
    // lookup by name gives the one added first.
    SpriteAtlas atlas("items", {a, nullptr, b, c});
    EXPECT_EQ(atlas.spriteCount(), 3) << "a none sprite is not packed";
    atlas.Add(nullptr);
    EXPECT_EQ(atlas.spriteCount(), 3);
    EXPECT_EQ(atlas.GetSprite("coin"), a);
    EXPECT_EQ(atlas.GetSprite("gem"), b);
    EXPECT_EQ(atlas.GetSprite("none"), nullptr);

    std::vector<std::shared_ptr<Sprite>> out(3);
    EXPECT_EQ(atlas.GetSprites(out), 3);
    EXPECT_EQ(out, (std::vector<std::shared_ptr<Sprite>>{a, b, c}));
    // The buffer is one slot longer than the two matches, to show that the return value is the
    // number written and that the slot past them is null.
    std::vector<std::shared_ptr<Sprite>> named(3);
    EXPECT_EQ(atlas.GetSprites(named, "coin"), 2);
    EXPECT_EQ(named, (std::vector<std::shared_ptr<Sprite>>{a, c, nullptr}));
    // The atlas holds three sprites, but the caller's vector keeps its size of one and bounds the
    // copy.
    std::vector<std::shared_ptr<Sprite>> small(1);
    EXPECT_EQ(atlas.GetSprites(small), 1) << "writes only as many as fit";
}

}  // namespace
}  // namespace keel::engine
