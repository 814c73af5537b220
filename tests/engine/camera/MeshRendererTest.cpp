// Mesh renderer bounds under the transform.
#include <gtest/gtest.h>

#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/camera/MeshRenderer.h"
#include "engine/test/World.h"
#include "support/NearExpect.h"

namespace keel::engine {
namespace {

using keel::test::ExpectNear;

// Checks that a mesh renderer's world bounds follow its object's position and rotation.
class MeshRenderers : public ::testing::Test {
protected:
    test::World world;
};

TEST_F(MeshRenderers, MeshRendererBoundsFollowTheTransform) {
    auto* wall = SceneObject::Create("wall")->AddComponent<MeshRenderer>();
    wall->SetLocalBounds({{0, 1, 0}, {2, 1, 0.5f}});
    wall->transform()->SetPosition({5, 0, 0});
    // A quarter turn about y swaps the x and z extents, 2 and 0.5. The centre lies on that axis,
    // so it only shifts by the position.
    wall->transform()->SetEulerAngles({0, 90, 0});
    const Bounds box = wall->bounds();
    ExpectNear(box.center, {5, 1, 0});
    ExpectNear(box.extents, {0.5f, 1, 2});
}

}  // namespace
}  // namespace keel::engine
