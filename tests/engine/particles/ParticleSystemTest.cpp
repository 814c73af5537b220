// Particle system timing: delay, duration, lifetime, loops and children.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/test/World.h"

namespace keel::engine {
namespace {

class ParticleSystems : public ::testing::Test {
protected:
    test::World world;
};

TEST_F(ParticleSystems, ParticleSystemPlaysForDelayDurationAndLifetime) {
    auto* system = SceneObject::Create("fx")->AddComponent<ParticleSystem>();
    system->SetLoop(false);
    system->SetStartDelay(0.5f);
    system->SetDuration(1);
    system->SetStartLifetime(2);
    EXPECT_TRUE(system->isStopped());
    EXPECT_FLOAT_EQ(system->playLength(), 3.5f);

    world.Step(0.25f);  // plays by itself on its first frame, then runs
    EXPECT_TRUE(system->isPlaying());
    EXPECT_EQ(system->time(), 0) << "the start delay is not playback time";
    EXPECT_FALSE(system->isEmitting());
    world.StepFrames(2, 0.25f);  // 0.75 s in
    EXPECT_NEAR(system->time(), 0.25f, 1e-5f);
    EXPECT_TRUE(system->isEmitting());
    world.StepFrames(4, 0.25f);  // 1.75 s in: emission over, particles alive
    EXPECT_FLOAT_EQ(system->time(), 1);
    EXPECT_FALSE(system->isEmitting());
    EXPECT_TRUE(system->isPlaying());
    system->Pause();
    world.StepFrames(20, 0.25f);
    EXPECT_TRUE(system->isPaused());
    EXPECT_FLOAT_EQ(system->time(), 1);
    system->Play();
    world.StepFrames(6, 0.25f);  // 3.25 s in
    EXPECT_TRUE(system->isPlaying());
    world.Step(0.25f);  // 3.5 s: the last particle dies
    EXPECT_TRUE(system->isStopped());
    EXPECT_EQ(system->time(), 0);
}

TEST_F(ParticleSystems, LoopingParticleSystemsWrapAndChildrenFollow) {
    auto* root = SceneObject::Create("fx");
    auto* system = root->AddComponent<ParticleSystem>();
    system->SetPlayOnAwake(false);
    system->SetDuration(1);
    auto* child = SceneObject::Create("spark", root->transform())->AddComponent<ParticleSystem>();
    child->SetPlayOnAwake(false);
    child->SetLoop(false);
    child->SetDuration(2);
    child->SetStartLifetime(4);
    EXPECT_EQ(system->playLength(), std::numeric_limits<float>::infinity());
    EXPECT_FLOAT_EQ(child->playLength(), 6);

    world.Step(0.5f);
    EXPECT_TRUE(system->isStopped()) << "play on awake was switched off";
    system->Play();  // with its children
    EXPECT_TRUE(child->isPlaying());
    system->SetSimulationSpeed(2);
    world.StepFrames(3, 0.3f);  // 1.8 s of simulation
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
    fresh->Stop();
    world.Step(0.5f);
    EXPECT_TRUE(fresh->isStopped());
}

// A simulation step too large for a float (an infinite or absurd speed) leaves a looping system
// somewhere in its cycle, not with a clock that is not a number for ever.
TEST_F(ParticleSystems, ALoopingSystemsClockSurvivesAStepPastTheFloatRange) {
    for (const float speed : {std::numeric_limits<float>::infinity(), 3e38f}) {
        SCOPED_TRACE(speed);
        auto* system = SceneObject::Create("fx")->AddComponent<ParticleSystem>();
        system->SetDuration(1);
        system->SetSimulationSpeed(speed);
        world.Step(2);
        system->SetSimulationSpeed(1);
        world.Step(0.25f);
        EXPECT_TRUE(system->isPlaying());
        EXPECT_GE(system->time(), 0);
        EXPECT_LT(system->time(), 1);
        DestroyImmediate(system->sceneObject());
    }
}

}  // namespace
}  // namespace keel::engine
