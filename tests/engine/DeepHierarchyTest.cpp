// Hierarchies far deeper than any real UI (a chain of 100,000 nested UI elements): built,
// switched off and on, moved, destroyed at once or at the end of the frame and torn down with the
// scene, without running out of stack and with the hooks and hierarchy values a shallow one has.
// (That creation and destruction stay linear in depth is measured by
// bench/engine_deep_hierarchy.cpp.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Handle.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/test/World.h"

namespace keel::engine {
namespace {

constexpr int kDepth = 100000;
constexpr int kWatchEvery = 1000;  // a watched level every 1,000

struct Counts {
    int enabled = 0, disabled = 0, destroyed = 0;
};
Counts counts;

struct Watched : Component {
    void OnEnable() override { ++counts.enabled; }
    void OnDisable() override { ++counts.disabled; }
    void OnDestroy() override { ++counts.destroyed; }
};

// The chain's levels, top first.
std::vector<Handle<SceneObject>> Chain(int depth) {
    std::vector<Handle<SceneObject>> levels;
    levels.reserve(static_cast<size_t>(depth));
    Transform* parent = nullptr;
    for (int i = 0; i < depth; ++i) {
        SceneObject* level = SceneObject::CreateUI("level " + std::to_string(i), parent);
        if (i % kWatchEvery == 0) level->AddComponent<Watched>();
        levels.emplace_back(level);
        parent = level->transform();
    }
    return levels;
}

TEST(DeepHierarchy, AHundredThousandLevelsBehaveAsAFewDo) {
    counts = {};
    test::World world;
    auto chain = Chain(kDepth);
    SceneObject* top = chain.front().get();
    SceneObject* middle = chain[kDepth / 2].get();
    SceneObject* leaf = chain.back().get();
    const int watched = kDepth / kWatchEvery;
    EXPECT_EQ(counts.enabled, watched);
    EXPECT_EQ(leaf->transform()->root(), top->transform());
    EXPECT_EQ(leaf->scene(), &SceneManager::GetActiveScene());
    EXPECT_TRUE(leaf->activeInHierarchy());

    top->SetActive(false);
    EXPECT_FALSE(leaf->activeInHierarchy());
    EXPECT_EQ(counts.disabled, watched);
    // A level added below the inactive chain waits for it.
    SceneObject* added = SceneObject::CreateUI("added", leaf->transform());
    added->AddComponent<Watched>();
    EXPECT_FALSE(added->activeInHierarchy());
    EXPECT_EQ(counts.enabled, watched);
    DestroyImmediate(added);
    middle->SetActive(false);
    top->SetActive(true);
    EXPECT_TRUE(chain[kDepth / 2 - 1]->activeInHierarchy());
    EXPECT_FALSE(leaf->activeInHierarchy()) << "below an inactive level";
    middle->SetActive(true);
    EXPECT_TRUE(leaf->activeInHierarchy());
    EXPECT_EQ(counts.enabled, 2 * watched);
    world.StepFrames(2);

    // The lower half moves out to be a root of its own, and its levels follow it. (Keeping its
    // world place would ask for the world position of a UI rect 50,000 levels down, which is
    // worked out through every parent's rect.)
    middle->transform()->SetParent(nullptr, false);
    EXPECT_EQ(leaf->transform()->root(), middle->transform());
    EXPECT_EQ(chain[kDepth / 2 - 1]->transform()->root(), top->transform());
    EXPECT_EQ(middle->transform()->root(), middle->transform());
    DestroyImmediate(middle);
    EXPECT_FALSE(chain.back());
    EXPECT_EQ(counts.destroyed, watched / 2);
    Destroy(top);
    EXPECT_TRUE(chain.front()) << "until the frame ends";
    world.Step();
    EXPECT_FALSE(chain.front());
    EXPECT_EQ(counts.destroyed, watched);

    // Left in the scene when the world ends: the teardown destroys every level with its hooks.
    Chain(kDepth);
    counts = {};
}

TEST(DeepHierarchy, TheSceneTearsDownAHundredThousandLevels) {
    counts = {};
    {
        test::World world;
        Chain(kDepth);
        world.Step();
    }
    EXPECT_EQ(counts.destroyed, kDepth / kWatchEvery);
}

}  // namespace
}  // namespace keel::engine
