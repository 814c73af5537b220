// Game callbacks that destroy, at once, the object owning the animator or the tween manager that
// called them: the caller stops touching its state (an address-sanitizer build reports any read
// of the freed owner), the object is gone and later frames run normally.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "AnimFixtures.h"
#include "anim/SrcAnimator.h"
#include "anim/Tween.h"
#include "anim/ZarnAnimation.h"
#include "engine/SceneObject.h"
#include "engine/Time.h"
#include "engine/clip/ClipPlayer.h"
#include "engine/sprite/SpriteRenderer.h"
#include "engine/test/World.h"
#include "engine/tween/Tweener.h"
#include "engine/ui/Image.h"

namespace keel {
namespace {

using animtest::MakeSprites;
using engine::Handle;
using engine::SceneObject;
using engine::test::World;
using MyTween::Tween;
using MyTween::TweenState;

// Makes a tween-manager record held by the manager only, whose callbacks are set by `wire`.
void ManagerOnlyRecord(const std::function<void(TweenState&)>& wire) {
    // Create puts the record on the manager's live list. Once the local pointer goes at return,
    // the manager is the sole owner, so a callback that destroys the manager also gives up the
    // record it was called for. The 0.05 s run is passed in the third step of 0.02 s (0.02, 0.04,
    // 0.06).
    auto state = TweenState::Create(0.0f, 1.0f, 0.05f, engine::Time::realtimeSinceStartup(), false);
    state->SetLerp([](TweenState&) {});
    wire(*state);
}

void KillTweenManager() {
    engine::DestroyImmediate(Tween::Instance()->sceneObject());
}

// The runner is reached through the name of its scene object, so this string must match the one
// the tween package uses.
void KillTweenRunner() {
    engine::DestroyImmediate(SceneObject::Find("[Tweens]"));
}

// The cases return a handle, not a raw pointer, because a handle reads as empty once its object is
// destroyed. It may be empty already when arrange returns.
struct OwnerCase {
    const char* name;
    // Builds the owner, arranges for a callback to destroy it, and returns the object to watch.
    std::function<Handle<SceneObject>()> arrange;
};

const OwnerCase kCases[] = {
    {"clip animator event",
     []() -> Handle<SceneObject> {
         auto* object = SceneObject::CreateUI("clip");
         auto* anim = object->AddComponent<SrcAnimator>();
         static SpriteArray sprites = MakeSprites("c", 3);
         anim->SetClips(sprites, 20, true);
         anim->OnEvent(
             1, [object] { engine::DestroyImmediate(object); }, false);
         return object;
     }},
    {"clip animator event replaced",
     []() -> Handle<SceneObject> {
         auto* object = SceneObject::CreateUI("clip");
         auto* anim = object->AddComponent<SrcAnimator>();
         static SpriteArray sprites = MakeSprites("c", 3);
         anim->SetClips(sprites, 20, true);
         anim->OnEvent(
             1, [object] { engine::DestroyImmediate(object); }, false);
         // Taken before the second OnEvent, because that call destroys the object and the raw
         // pointer must not be used afterwards.
         const Handle<SceneObject> watched(object);
         anim->OnEvent(
             1, [] {}, false);  // runs the old callback at once
         return watched;
     }},
    {"frame animator per-frame callback",
     []() -> Handle<SceneObject> {
         auto* object = SceneObject::Create("role");
         object->AddComponent<engine::SpriteRenderer>();
         auto* anim = object->AddComponent<ZarnAnimation>();
         anim->SetFrames("walk", MakeSprites("w", 3), false);
         // Frame 0 is reported inside Play, so waiting for frame 1 moves the destruction into a
         // later step.
         anim->OnFrame([object](int frame) {
             if (frame == 1) engine::DestroyImmediate(object);
         });
         anim->Play(0.02f, "walk");
         return object;
     }},
    {"frame animator per-frame callback at play",
     []() -> Handle<SceneObject> {
         auto* object = SceneObject::Create("role");
         object->AddComponent<engine::SpriteRenderer>();
         auto* anim = object->AddComponent<ZarnAnimation>();
         anim->SetFrames("walk", MakeSprites("w", 3), false);
         anim->OnFrame([object](int) { engine::DestroyImmediate(object); });
         const Handle<SceneObject> watched(object);
         anim->Play(0.02f, "walk");  // shows frame 0 and reports it at once
         return watched;
     }},
    {"frame animator completion",
     []() -> Handle<SceneObject> {
         auto* object = SceneObject::CreateUI("role");
         auto* anim = object->AddComponent<ZarnUIAnimation>();
         object->AddComponent<engine::Image>();
         anim->SetFrames("walk", MakeSprites("w", 2));
         anim->OnComplete([object] { engine::DestroyImmediate(object); }, "walk");
         anim->Play(0.02f, "walk");
         return object;
     }},
    {"tween start callback",
     []() -> Handle<SceneObject> {
         ManagerOnlyRecord([](TweenState& s) { s.OnStart(KillTweenManager); });
         return Tween::Instance()->sceneObject();
     }},
    {"tween lerp",
     []() -> Handle<SceneObject> {
         ManagerOnlyRecord(
             [](TweenState& s) { s.SetLerp([](TweenState&) { KillTweenManager(); }); });
         ManagerOnlyRecord([](TweenState&) {});  // a record after it in the pass
         return Tween::Instance()->sceneObject();
     }},
    {"tween update callback",
     []() -> Handle<SceneObject> {
         ManagerOnlyRecord([](TweenState& s) { s.OnUpdate([](float) { KillTweenManager(); }); });
         ManagerOnlyRecord([](TweenState&) {});
         return Tween::Instance()->sceneObject();
     }},
    {"tween completion",
     []() -> Handle<SceneObject> {
         // Both records reach 0.05 s in the same step, so the second is also due to complete when
         // the first one's callback destroys the manager.
         ManagerOnlyRecord([](TweenState& s) { s.OnComplet(KillTweenManager); });
         ManagerOnlyRecord([](TweenState&) {});
         return Tween::Instance()->sceneObject();
     }},
    {"tween package update callback",
     []() -> Handle<SceneObject> {
         // The runner dies in an update, not at completion: the ten steps of the test cover only
         // 0.2 s of this 0.5 s tween.
         float value = 0;
         engine::Tweens::To<float>([] { return 0.0f; }, [value](float) mutable { value = 1; }, 1.0f,
                                   0.5f)
             ->OnUpdate(KillTweenRunner);
         engine::Tweens::To<float>([] { return 0.0f; }, [](float) {}, 1.0f, 0.5f);
         return SceneObject::Find("[Tweens]");
     }},
    {"tween package completion",
     []() -> Handle<SceneObject> {
         // At 0.01 s this tween is shorter than one step, so it completes in the first frame,
         // while the second has most of its 0.5 s left.
         engine::Tweens::To<float>([] { return 0.0f; }, [](float) {}, 1.0f, 0.01f)
             ->OnComplete(KillTweenRunner);
         engine::Tweens::To<float>([] { return 0.0f; }, [](float) {}, 1.0f, 0.5f);
         return SceneObject::Find("[Tweens]");
     }},
    {"tween package kill",
     []() -> Handle<SceneObject> {
         engine::Tweens::To<float>([] { return 0.0f; }, [](float) {}, 1.0f, 0.5f)
             ->OnKill(KillTweenRunner);
         engine::Tweens::To<float>([] { return 0.0f; }, [](float) {}, 1.0f, 0.5f);
         // Runs OnKill at once, so the runner is destroyed while KillAll is still at work.
         engine::Tweens::KillAll();
         // No runner is left to find, so the handle is empty and the test goes straight to its
         // later frames.
         return SceneObject::Find("[Tweens]");
     }},
    {"clip player event",
     []() -> Handle<SceneObject> {
         auto clip = std::make_shared<engine::AnimationClip>("hit", 0.1f, false);
         clip->AddEvent({0.02f, "boom"});
         clip->AddEvent({0.03f, "again"});
         auto* object = SceneObject::Create("clip player");
         auto* player = object->AddComponent<engine::ClipPlayer>();
         // Destroying the object at "boom" leaves "again", due at 0.03 s, undelivered; a player
         // that went on through its events would be using freed state.
         player->onEvent = [object](const engine::ClipEvent&) { engine::DestroyImmediate(object); };
         player->Play(clip);
         return object;
     }},
};

TEST(OwnerDestroyedByItsCallback, CallerStopsAndLaterFramesRun) {
    for (const OwnerCase& c : kCases) {
        SCOPED_TRACE(c.name);
        World world;
        const Handle<SceneObject> watched = c.arrange();
        // Ten steps make 0.2 s, four times the 0.05 s that the tween completion case needs. The
        // loop ends as soon as the handle is empty and does not start for a case that lost its
        // owner in arrange.
        for (int i = 0; i < 10 && watched; ++i)
            world.Step(0.02f);
        EXPECT_FALSE(watched);
        // These frames run without the owner; the error count then shows failures that were only
        // logged.
        world.StepFrames(3, 0.02f);
        EXPECT_EQ(world.log().Count(engine::LogLevel::Error), 0) << world.log().Dump();
    }
}

// A manager made again after the old one was destroyed from inside its pass starts empty and
// runs its own records normally.
TEST(OwnerDestroyedByItsCallback, NewTweenManagerRunsAfterTheOldOneDiedInItsPass) {
    World world;
    ManagerOnlyRecord([](TweenState& s) { s.OnUpdate([](float) { KillTweenManager(); }); });
    world.Step(0.02f);
    float value = 0;
    // The old manager died in the step above, so this record goes to a new one. A record carried
    // over would make the live count 2 instead of 1.
    auto fresh = TweenState::Create(0.0f, 1.0f, 0.1f, engine::Time::realtimeSinceStartup(), false);
    fresh->SetLerp([&](TweenState& s) { value = s.CurTime / s.TweenTime; });
    EXPECT_EQ(Tween::Instance()->liveStates().size(), 1u);
    // Half of the 0.1 s run: CurTime becomes 0.05, and 0.05 / 0.1 gives 0.5.
    world.Step(0.05f);
    EXPECT_NEAR(value, 0.5f, 1e-5f);
}

}  // namespace
}  // namespace keel
