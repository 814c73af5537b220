// The occluder pass of the 3D follow: "Ground"-layer objects on the line from the camera to a
// point above the target are switched off, and back on in the first pass that no longer finds
// them.
#include <gtest/gtest.h>

#include "camera/LookAt3D.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/camera/Camera.h"
#include "engine/camera/MeshRenderer.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/LayerMask.h"
#include "engine/sprite/SpriteRenderer.h"
#include "engine/test/World.h"

namespace keel {
namespace {

using engine::SceneObject;
using engine::Vector3;

class Occluders : public ::testing::Test {
protected:
    void SetUp() override {
        engine::LayerMask::ResetNames();
        engine::LayerMask::SetLayerName(8, "Ground");
        engine::LayerMask::SetLayerName(9, "Props");
        auto* object = SceneObject::Create("camera");
        object->SetTag("MainCamera");
        object->AddComponent<engine::Camera>();
        follow = object->AddComponent<LookAt3D>();
        target = SceneObject::Create("hero")->transform();
        follow->SetTarget(target);
        // The camera stays at (0, 8, -4); the line of sight runs to (0, 1, 0).
        object->transform()->SetPosition({0, 8, -4});
        follow->SetEnabled(false);
    }
    void TearDown() override { engine::LayerMask::ResetNames(); }

    // A wall with a collider and a renderer, on `layer`, at a point of the line of sight.
    engine::MeshRenderer* Wall(const Vector3& at, int layer) {
        auto* wall = SceneObject::Create("wall");
        wall->SetLayer(layer);
        wall->transform()->SetPosition(at);
        wall->AddComponent<engine::BoxCollider>();
        return wall->AddComponent<engine::MeshRenderer>();
    }

    engine::test::World world;
    LookAt3D* follow = nullptr;
    engine::Transform* target = nullptr;
};

TEST_F(Occluders, GroundOnTheLineOfSightIsSwitchedOffThenBackOn) {
    EXPECT_EQ(follow->transparentLayer, 1 << 8);
    auto* wall = Wall({0, 4.5f, -2}, 8);
    auto* sprite = wall->sceneObject()->AddComponent<engine::SpriteRenderer>();
    auto* prop = Wall({0, 6, -3}, 9);       // on the line, another layer
    auto* beyond = Wall({0, -2, 1.8f}, 8);  // past the point above the target
    auto* aside = Wall({5, 4.5f, -2}, 8);   // off the line
    // The line ends one unit above the target: a small stone at the target's feet is not in the
    // way, one at head height is.
    auto* feet = Wall({0, 0.4f, -0.2f}, 8);
    feet->sceneObject()->GetComponent<engine::BoxCollider>()->SetSize({0.2f, 0.2f, 0.2f});
    auto* head = Wall({0, 1.5f, -0.286f}, 8);
    head->sceneObject()->GetComponent<engine::BoxCollider>()->SetSize({0.2f, 0.2f, 0.2f});

    follow->MaterialReplace();
    EXPECT_FALSE(wall->enabled());
    EXPECT_FALSE(sprite->enabled()) << "every renderer of the hit object";
    EXPECT_TRUE(prop->enabled()) << "other layers are never touched";
    EXPECT_TRUE(beyond->enabled());
    EXPECT_TRUE(aside->enabled());
    EXPECT_TRUE(feet->enabled());
    EXPECT_FALSE(head->enabled());
    EXPECT_EQ(follow->transparentDic.size(), 3u);
    EXPECT_TRUE(follow->transparentDic.at(wall).fade);

    follow->MaterialReplace();  // still in the way: stays off, nothing added
    EXPECT_FALSE(wall->enabled());
    EXPECT_EQ(follow->transparentDic.size(), 3u);

    target->SetPosition({-10, 0, 0});  // the line of sight moves off the wall
    follow->MaterialReplace();
    EXPECT_TRUE(wall->enabled());
    EXPECT_TRUE(sprite->enabled());
    EXPECT_TRUE(follow->transparentDic.empty());
    EXPECT_TRUE(head->enabled());
    EXPECT_EQ(follow->clearList.size(), 3u);
}

TEST_F(Occluders, ADestroyedHiddenRendererIsDroppedQuietly) {
    auto* wall = Wall({0, 4.5f, -2}, 8);
    follow->MaterialReplace();
    ASSERT_EQ(follow->transparentDic.size(), 1u);
    engine::DestroyImmediate(wall->sceneObject());
    follow->MaterialReplace();
    EXPECT_TRUE(follow->transparentDic.empty());
    EXPECT_TRUE(world.log().lines().empty()) << world.log().Dump();
}

TEST_F(Occluders, WithoutATargetEverythingShowsAgain) {
    auto* wall = Wall({0, 4.5f, -2}, 8);
    follow->MaterialReplace();
    ASSERT_FALSE(wall->enabled());
    engine::DestroyImmediate(target->sceneObject());
    follow->MaterialReplace();
    EXPECT_TRUE(wall->enabled());
    EXPECT_TRUE(follow->transparentDic.empty());
}

TEST_F(Occluders, WithoutAGroundLayerNothingIsHidden) {
    engine::LayerMask::SetLayerName(8, "");
    auto* late = SceneObject::Create("late")->AddComponent<LookAt3D>();
    EXPECT_EQ(late->transparentLayer, 0);
    late->transform()->SetPosition({0, 8, -4});
    late->target = target;
    auto* wall = Wall({0, 4.5f, -2}, 8);
    late->MaterialReplace();
    EXPECT_TRUE(wall->enabled());
}

}  // namespace
}  // namespace keel
