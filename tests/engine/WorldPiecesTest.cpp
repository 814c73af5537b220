// The tile map, sprite atlas, particle system timing, mesh renderer boxes and the clip player's
// calls into game code.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/camera/MeshRenderer.h"
#include "engine/clip/ClipPlayer.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/sprite/SpriteAtlas.h"
#include "engine/test/World.h"
#include "engine/tilemap/Tilemap.h"
#include "support/NearExpect.h"

namespace keel::engine {
namespace {

using keel::test::ExpectNear;

class WorldPieces : public ::testing::Test {
protected:
    test::World world;
};

TEST_F(WorldPieces, TileMapCellCentresFollowCellSizeOriginAndTransform) {
    auto* map = SceneObject::Create("map")->AddComponent<Tilemap>();
    // The default cell is 1 by 1, so the centre of cell 0 lies half a cell from the origin on x
    // and y.
    ExpectNear(map->GetCellCenterWorld({0, 0, 0}), {0.5f, 0.5f, 0});
    ExpectNear(map->GetCellCenterWorld({-1, 2, 3}), {-0.5f, 2.5f, 0});  // cells are flat in z
    map->SetCellSize({2, 1, 4});
    map->SetOrigin({10, 0, 0});
    // Centre = origin + (cell + 0.5) * size: 10 + 1.5*2 = 13, 1.5*1 = 1.5 and 1.5*4 = 6.
    // CellToLocal leaves out the half cell and gives the corner (12, 1, 4).
    ExpectNear(map->GetCellCenterLocal({1, 1, 1}), {13, 1.5f, 6});
    ExpectNear(map->CellToLocal({1, 1, 1}), {12, 1, 4});
    // The map moves, turns and scales with its object.
    map->transform()->SetPosition({0, 0, 5});
    map->transform()->SetEulerAngles({0, 0, 90});
    map->transform()->SetLocalScale({2, 2, 2});
    // The local centre (13, 1.5, 6) doubles to (26, 3, 12). A quarter turn about z takes (x, y) to
    // (-y, x), giving (-3, 26, 12), and the position adds 5 to z.
    ExpectNear(map->GetCellCenterWorld({1, 1, 1}), {-3, 26, 17});
    ExpectNear(map->CellToWorld({0, 0, 0}), {0, 20, 5});
    // A cell's centre lies well away from its borders, so rounding cannot tip the result into a
    // neighbour. The negative index matters: -2.5 cells must round down to -3, not towards zero to
    // -2.
    EXPECT_EQ(map->WorldToCell(map->GetCellCenterWorld({-3, 7, 2})), (Vector3Int{-3, 7, 2}));

    map->SetTile({1, 2, 0}, "grass");
    EXPECT_EQ(map->GetTile({1, 2, 0}), "grass");
    EXPECT_TRUE(map->HasTile({1, 2, 0}));
    // Uses the same numbers with x and y swapped, which would find the tile if the two were mixed
    // up.
    EXPECT_EQ(map->GetTile({2, 1, 0}), "");
    map->SetTile({1, 2, 0}, "");
    EXPECT_EQ(map->tileCount(), 0);
}

TEST_F(WorldPieces, SpriteAtlasFindsSpritesByName) {
    auto texture = std::make_shared<Texture>(64, 64);
    auto a = Sprite::Create("coin", texture);
    auto b = Sprite::Create("gem", texture);
    auto c = Sprite::Create("coin", texture);
    // Two sprites share the name "coin" and one entry is null, to pin down how duplicates and gaps
    // are handled.
    SpriteAtlas atlas("items", {a, nullptr, b, c});
    EXPECT_EQ(atlas.spriteCount(), 3) << "a none sprite is not packed";
    atlas.Add(nullptr);
    EXPECT_EQ(atlas.spriteCount(), 3);
    // For a name used twice the first sprite added wins; the second is reached only through
    // GetSprites.
    EXPECT_EQ(atlas.GetSprite("coin"), a);
    EXPECT_EQ(atlas.GetSprite("gem"), b);
    EXPECT_EQ(atlas.GetSprite("none"), nullptr);

    std::vector<std::shared_ptr<Sprite>> out(3);
    EXPECT_EQ(atlas.GetSprites(out), 3);
    EXPECT_EQ(out, (std::vector<std::shared_ptr<Sprite>>{a, b, c}));
    std::vector<std::shared_ptr<Sprite>> named(3);
    // The return value is the number written. The matches fill the front of the vector and the
    // slot past them stays null.
    EXPECT_EQ(atlas.GetSprites(named, "coin"), 2);
    EXPECT_EQ(named, (std::vector<std::shared_ptr<Sprite>>{a, c, nullptr}));
    std::vector<std::shared_ptr<Sprite>> small(1);
    EXPECT_EQ(atlas.GetSprites(small), 1) << "writes only as many as fit";
}

TEST_F(WorldPieces, ParticleSystemPlaysForDelayDurationAndLifetime) {
    auto* system = SceneObject::Create("fx")->AddComponent<ParticleSystem>();
    system->SetLoop(false);
    system->SetStartDelay(0.5f);
    system->SetDuration(1);
    system->SetStartLifetime(2);
    EXPECT_TRUE(system->isStopped());
    // Delay, duration and lifetime add up, 0.5 + 1 + 2, because a particle emitted at the very end
    // still lives its full 2 s.
    EXPECT_FLOAT_EQ(system->playLength(), 3.5f);

    world.Step(0.25f);  // plays by itself on its first frame, then runs
    EXPECT_TRUE(system->isPlaying());
    EXPECT_EQ(system->time(), 0) << "the start delay is not playback time";
    EXPECT_FALSE(system->isEmitting());
    world.StepFrames(2, 0.25f);  // 0.75 s in
    // 0.75 s have passed, less the 0.5 s delay.
    EXPECT_NEAR(system->time(), 0.25f, 1e-5f);
    EXPECT_TRUE(system->isEmitting());
    world.StepFrames(4, 0.25f);  // 1.75 s in: emission over, particles alive
    // 1.25 s have passed since the delay ended, but without looping the clock stops at the
    // duration of 1.
    EXPECT_FLOAT_EQ(system->time(), 1);
    EXPECT_FALSE(system->isEmitting());
    EXPECT_TRUE(system->isPlaying());
    system->Pause();
    // 5 s is far more than the 1.75 s of playback left, so a pause that did not hold would have
    // ended the system.
    world.StepFrames(20, 0.25f);
    EXPECT_TRUE(system->isPaused());
    EXPECT_FLOAT_EQ(system->time(), 1);
    system->Play();
    world.StepFrames(6, 0.25f);  // 3.25 s in
    EXPECT_TRUE(system->isPlaying());
    world.Step(0.25f);  // 3.5 s: the last particle dies
    EXPECT_TRUE(system->isStopped());
    // Ending resets the clock, so a stopped system does not keep the time at which it ran out.
    EXPECT_EQ(system->time(), 0);
}

TEST_F(WorldPieces, LoopingParticleSystemsWrapAndChildrenFollow) {
    auto* root = SceneObject::Create("fx");
    auto* system = root->AddComponent<ParticleSystem>();
    system->SetPlayOnAwake(false);
    system->SetDuration(1);
    auto* child = SceneObject::Create("spark", root->transform())->AddComponent<ParticleSystem>();
    child->SetPlayOnAwake(false);
    child->SetLoop(false);
    child->SetDuration(2);
    child->SetStartLifetime(4);
    // A looping system never ends by itself, so its length has no finite value, while the child's
    // is 2 + 4 = 6.
    EXPECT_EQ(system->playLength(), std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(child->playLength(), 6);

    world.Step(0.5f);
    EXPECT_TRUE(system->isStopped()) << "play on awake was switched off";
    system->Play();  // with its children
    EXPECT_TRUE(child->isPlaying());
    // Applies to this system only. The child was started through its parent but runs on its own
    // speed.
    system->SetSimulationSpeed(2);
    world.StepFrames(3, 0.3f);  // 1.8 s of simulation
    // Three frames of 0.3 s at double speed make 1.8 s, which wraps to 0.8 in a cycle of 1 s. The
    // child at normal speed is at 0.9 s of its 2 s.
    EXPECT_NEAR(system->time(), 0.8f, 1e-4f);
    EXPECT_NEAR(child->time(), 0.9f, 1e-4f);
    system->Stop(false);
    EXPECT_TRUE(system->isStopped());
    EXPECT_TRUE(child->isPlaying()) << "without children only the system itself stops";
    system->Stop();
    EXPECT_TRUE(child->isStopped());
    EXPECT_EQ(child->time(), 0);
    // An explicit Play before the first frame is not restarted by play on awake.
    auto* fresh = SceneObject::Create("fresh")->AddComponent<ParticleSystem>();
    // Play on awake is left at its default here, so Stop before the first frame has to cancel the
    // automatic start, or the step below would begin playback.
    fresh->Stop();
    world.Step(0.5f);
    EXPECT_TRUE(fresh->isStopped());
}

// A simulation step too large for a float (an infinite or absurd speed) leaves a looping system
// somewhere in its cycle, not with a clock that is not a number for ever.
TEST_F(WorldPieces, ALoopingSystemsClockSurvivesAStepPastTheFloatRange) {
    // Both speeds overflow: 3e38 is still a finite float, but multiplied by the 2 s step it passes
    // the largest one, about 3.4e38, and becomes infinite as well.
    for (const float speed : {std::numeric_limits<float>::infinity(), 3e38f}) {
        SCOPED_TRACE(speed);
        auto* system = SceneObject::Create("fx")->AddComponent<ParticleSystem>();
        system->SetDuration(1);
        system->SetSimulationSpeed(speed);
        world.Step(2);
        // Back at normal speed, an ordinary step must advance a usable clock.
        system->SetSimulationSpeed(1);
        world.Step(0.25f);
        EXPECT_TRUE(system->isPlaying());
        // A clock that is not a number fails both comparisons, so the pair checks for that as well
        // as for the range of the cycle.
        EXPECT_GE(system->time(), 0);
        EXPECT_LT(system->time(), 1);
        // Removes the system so that the next speed is tested in a world without it.
        DestroyImmediate(system->sceneObject());
    }
}

TEST_F(WorldPieces, MeshRendererBoundsFollowTheTransform) {
    auto* wall = SceneObject::Create("wall")->AddComponent<MeshRenderer>();
    wall->SetLocalBounds({{0, 1, 0}, {2, 1, 0.5f}});
    wall->transform()->SetPosition({5, 0, 0});
    wall->transform()->SetEulerAngles({0, 90, 0});
    const Bounds box = wall->bounds();
    ExpectNear(box.center, {5, 1, 0});
    // A quarter turn about y swaps the box's x and z extents, (2, 1, 0.5) to (0.5, 1, 2). The
    // local centre lies on the turning axis, so it only moves by the position.
    ExpectNear(box.extents, {0.5f, 1, 2});
}

TEST_F(WorldPieces, ClipPlayerLogsWhatEscapesGameCallbacks) {
    auto clip = std::make_shared<AnimationClip>("once", 0.1f);
    clip->AddEvent({0.05f, "Hit"});
    auto* player = SceneObject::Create("p")->AddComponent<ClipPlayer>();
    player->onEvent = [](const ClipEvent&) { throw std::runtime_error("event broke"); };
    bool ended = false;
    player->Play(clip)->SetEndCallback([&] {
        // Set before the throw, so the flag shows that the callback ran even though it did not
        // finish.
        ended = true;
        throw std::runtime_error("end broke");
    });
    // One step of 0.2 s passes both the event at 0.05 and the end at 0.1, so both exceptions arise
    // in the same update.
    world.Step(0.2f);
    EXPECT_TRUE(ended) << "a throwing event handler does not stop playback";
    EXPECT_TRUE(world.log().Contains(LogLevel::Error, "clip event: event broke"));
    EXPECT_TRUE(world.log().Contains(LogLevel::Error, "clip end: end broke"));

    // A handler that destroys the player ends the pass.
    auto twice = std::make_shared<AnimationClip>("twice", 1.0f);
    twice->AddEvent({0.1f, "A"});
    twice->AddEvent({0.2f, "B"});
    auto* doomed = SceneObject::Create("d")->AddComponent<ClipPlayer>();
    std::vector<std::string> heard;
    doomed->onEvent = [&](const ClipEvent& e) {
        // The name is noted before the destroy, because onEvent belongs to the player that is
        // about to go.
        heard.push_back(e.functionName);
        DestroyImmediate(doomed);
    };
    doomed->Play(twice);
    // The step covers both events, at 0.1 and 0.2. "B" is therefore already due when "A" destroys
    // the player, and must still not be delivered.
    world.Step(0.5f);
    EXPECT_EQ(heard, (std::vector<std::string>{"A"}));
}

}  // namespace
}  // namespace keel::engine
