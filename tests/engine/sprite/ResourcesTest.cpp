// Built-in sprite resources looked up by path.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/sprite/Resources.h"
#include "support/SpriteFixtures.h"

namespace keel::engine {
namespace {

using keel::test::MakeSprite;

TEST(Resources, LoadAllGivesEverySpriteUnderAPathInOrder) {
    Resources::Clear();
    auto a = MakeSprite("a"), b = MakeSprite("b"), c = MakeSprite("c"), d = MakeSprite("d");
    // The list comes back in the order of the AddSprite calls, not sorted by path: a was added
    // before c, so "fx/hit/1" precedes "fx/hit".
    Resources::AddSprite("fx/hit/1", a);
    Resources::AddSprite("fx/hitter/1", b);
    Resources::AddSprite("fx/hit", c);
    // Slashes at either end of a path are dropped, so this one counts as lying under "fx/hit".
    Resources::AddSprite("/fx/hit/deep/2/", d);
    Resources::AddSprite("fx/none", nullptr);
    EXPECT_EQ(Resources::LoadAllSprites("fx/hit"), (std::vector<std::shared_ptr<Sprite>>{a, c, d}));
    EXPECT_EQ(Resources::LoadAllSprites("fx/hit/"), Resources::LoadAllSprites("fx/hit"));
    // A path matches whole segments, so "fx/hi" finds nothing and "fx/hitter/1" stays out of
    // "fx/hit".
    EXPECT_TRUE(Resources::LoadAllSprites("fx/hi").empty());
    EXPECT_EQ(Resources::LoadAllSprites("").size(), 4u);
    EXPECT_EQ(Resources::LoadSprite("fx/hit"), c);
    EXPECT_EQ(Resources::LoadSprite("fx/missing"), nullptr);
    Resources::Clear();
    EXPECT_TRUE(Resources::LoadAllSprites("fx").empty());
}

}  // namespace
}  // namespace keel::engine
