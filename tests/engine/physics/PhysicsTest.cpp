// Physics ray casts: box and sphere colliders under world transforms, layers, masks and
// distances, nearest hit and every hit, and rays from a camera through a screen point.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "engine/Errors.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/Transform.h"
#include "engine/camera/Camera.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/LayerMask.h"
#include "engine/physics/Physics.h"
#include "engine/physics/SphereCollider.h"
#include "engine/test/World.h"
#include "support/NearExpect.h"

namespace keel::engine {
namespace {

using keel::test::ExpectNear;

// Where a case puts its shape: position, Euler angles and scale, optionally below a parent with
// its own.
struct Placement {
    Vector3 position;
    Vector3 euler;
    // Ones, because a zero scale would flatten the shape and nothing could hit it.
    Vector3 scale{1, 1, 1};
    // The parent fields below are read only when this is set.
    bool hasParent = false;
    Vector3 parentPosition;
    Vector3 parentEuler;
    Vector3 parentScale{1, 1, 1};
};

// A shape without a parent, so its local values are also its world values.
Placement At(Vector3 position, Vector3 euler = {}, Vector3 scale = {1, 1, 1}) {
    Placement p;
    p.position = position;
    p.euler = euler;
    p.scale = scale;
    return p;
}

// Only the local position is given; the shape keeps no rotation and unit scale of its own, so
// turning and stretching come from the parent alone.
Placement Below(Vector3 parentPosition, Vector3 parentEuler, Vector3 parentScale,
                Vector3 localPosition) {
    Placement p = At(localPosition);
    p.hasParent = true;
    p.parentPosition = parentPosition;
    p.parentEuler = parentEuler;
    p.parentScale = parentScale;
    return p;
}

// Creates the parent first, if there is one, and sets local values on both, so the shape's world
// transform is the combination. Returns the shape, not the parent; a caller that cleans up must
// destroy the parent to remove both.
SceneObject* Place(const Placement& p) {
    Transform* parent = nullptr;
    if (p.hasParent) {
        parent = SceneObject::Create("parent")->transform();
        parent->SetLocalPosition(p.parentPosition);
        parent->SetLocalEulerAngles(p.parentEuler);
        parent->SetLocalScale(p.parentScale);
    }
    auto* object = SceneObject::Create("shape", parent);
    object->transform()->SetLocalPosition(p.position);
    object->transform()->SetLocalEulerAngles(p.euler);
    object->transform()->SetLocalScale(p.scale);
    return object;
}

// One cast: the shape (centre, and size or radius in x), the ray, and what it should find.
struct CastCase {
    const char* name;
    Placement placement;
    Vector3 center;
    Vector3 size;
    Vector3 origin;
    Vector3 direction;
    float maxDistance;
    bool hits;
    // The point, normal and distance are compared only when a hit is expected.
    Vector3 point;
    Vector3 normal;
    float distance;
};

CastCase Hit(const char* name, Placement placement, Vector3 center, Vector3 size, Vector3 origin,
             Vector3 direction, float maxDistance, Vector3 point, Vector3 normal, float distance) {
    // Filled by position, so this list and the one in Miss must follow the field order of
    // CastCase.
    return {name,        placement, center, size,   origin,  direction,
            maxDistance, true,      point,  normal, distance};
}

CastCase Miss(const char* name, Placement placement, Vector3 center, Vector3 size, Vector3 origin,
              Vector3 direction, float maxDistance = Mathf::Infinity) {
    return {name, placement, center, size, origin, direction, maxDistance, false, {}, {}, 0};
}

// Layer names and the screen size are static state shared between tests. Names are reset before
// and after each test so none leaks either way, and the screen is fixed at 1280x720 because the
// camera test computes with those numbers.
class Physic : public ::testing::Test {
protected:
    void SetUp() override {
        LayerMask::ResetNames();
        Screen::SetSize(1280, 720);
    }
    void TearDown() override { LayerMask::ResetNames(); }

    // Leaves the collider at its default unit size, so its faces lie 0.5 from the given position;
    // the distances in the tests count on that.
    static BoxCollider* Box(const Vector3& at, int layer = 0, const std::string& name = "box") {
        auto* object = SceneObject::Create(name);
        object->transform()->SetPosition(at);
        object->SetLayer(layer);
        return object->AddComponent<BoxCollider>();
    }

    test::World world;
};

// Casts the ray of one case and compares the result. A failed ASSERT leaves only this helper, so
// the calling loop still destroys the shape and goes on to the next case.
void CheckCase(const CastCase& c, const Collider& collider) {
    SCOPED_TRACE(c.name);
    RaycastHit hit;
    const bool found = Physics::Raycast(Ray(c.origin, c.direction), hit, c.maxDistance);
    ASSERT_EQ(found, c.hits);
    if (!c.hits) return;
    ExpectNear(hit.point, c.point);
    ExpectNear(hit.normal, c.normal);
    EXPECT_NEAR(hit.distance, c.distance, 1e-4f);
    // Identity is checked too, so a hit on some other shape at the right place does not pass.
    EXPECT_EQ(hit.collider.get(), &collider);
    EXPECT_EQ(hit.transform(), collider.transform());
}

TEST_F(Physic, BoxCollidersFollowPositionRotationAndScale) {
    // Half the diagonal of a unit square, which is how far the corner of a box turned by 45
    // degrees reaches, and also each component of its face normals.
    const float r = 0.70710678f;
    const float inf = Mathf::Infinity;
    // Comparisons with a NaN are false, so a cast that only looks for reasons to reject could
    // report a hit. These rays must miss.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vector3 unit{1, 1, 1}, zero{}, fwd{0, 0, 1}, down{0, -1, 0};
    // In the 45 degree case the ray at x = 0.2 meets the slanted face at z = 0.2 - r, about
    // -0.507, so the distance is about 4.493. In the parent case local (0, 0, 1) is doubled to (0,
    // 0, 2), turned to (2, 0, 0) and moved to x = 12; the box is 2 high, so its top is at y = 1, 4
    // below the ray's start. A direction of length 7 still reports world distance, 4.5. A limit of
    // 4.5 includes that hit, 4.4 does not, and a ray starting inside finds nothing.
    const CastCase cases[] = {
        Hit("unit box", At({}), zero, unit, {0, 0, -5}, fwd, inf, {0, 0, -0.5f}, {0, 0, -1}, 4.5f),
        Hit("moved and sized", At({3, 0, 0}), zero, {2, 2, 2}, {3, 0, -5}, fwd, inf, {3, 0, -1},
            {0, 0, -1}, 4),
        Hit("centre offset", At({}), {0, 1, 0}, unit, {0, 1, -5}, fwd, inf, {0, 1, -0.5f},
            {0, 0, -1}, 4.5f),
        Hit("turned 45 about y", At({}, {0, 45, 0}), zero, unit, {0.2f, 0, -5}, fwd, inf,
            {0.2f, 0, 0.2f - r}, {r, 0, -r}, 5 - (r - 0.2f)),
        Hit("stretched along x", At({}, {}, {4, 1, 1}), zero, unit, {-5, 0, 0}, {1, 0, 0}, inf,
            {-2, 0, 0}, {-1, 0, 0}, 3),
        Hit("stretched then turned 90 about z", At({}, {0, 0, 90}, {2, 1, 1}), zero, unit,
            {0, 5, 0}, down, inf, {0, 1, 0}, {0, 1, 0}, 4),
        Hit("inside a turned, scaled parent", Below({10, 0, 0}, {0, 90, 0}, {2, 2, 2}, {0, 0, 1}),
            zero, unit, {12, 5, 0}, down, inf, {12, 1, 0}, {0, 1, 0}, 4),
        Hit("negative size counts by length", At({}), zero, {-2, -2, -2}, {0, 0, -5}, fwd, inf,
            {0, 0, -1}, {0, 0, -1}, 4),
        Hit("direction not unit", At({}), zero, unit, {0, 0, -5}, {0, 0, 7}, inf, {0, 0, -0.5f},
            {0, 0, -1}, 4.5f),
        Hit("at the distance exactly", At({}), zero, unit, {0, 0, -5}, fwd, 4.5f, {0, 0, -0.5f},
            {0, 0, -1}, 4.5f),
        Miss("passes beside", At({}), zero, unit, {0, 2, -5}, fwd),
        Miss("starts inside", At({}), zero, unit, {0, 0, 0}, fwd),
        Miss("lies behind", At({}), zero, unit, {0, 0, 5}, fwd),
        Miss("beyond the distance", At({}), zero, unit, {0, 0, -5}, fwd, 4.4f),
        Miss("flat under a zero scale", At({}, {}, {1, 0, 1}), zero, unit, {0, 5, 0}, down),
        Miss("not a number in the origin", At({}), zero, unit, {nan, 0, -5}, fwd),
        Miss("not a number in the direction", At({}), zero, unit, {0, 0, -5}, {0, nan, 1}),
    };
    for (const CastCase& c : cases) {
        auto* object = Place(c.placement);
        auto* box = object->AddComponent<BoxCollider>();
        box->SetCenter(c.center);
        box->SetSize(c.size);
        CheckCase(c, *box);
        // Destroying the parent takes the shape with it. It has to be immediate, because the next
        // case casts without stepping the world and could otherwise hit this shape.
        DestroyImmediate(object->parentObject() ? object->parentObject() : object);
    }
}

TEST_F(Physic, SphereCollidersStayRoundUnderScale) {
    const float inf = Mathf::Infinity;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Only x is used for a sphere, as its radius.
    const Vector3 half{0.5f, 0, 0}, zero{}, fwd{0, 0, 1};
    // A sphere takes the largest scale axis: with (1, 3, 2) the radius 0.5 becomes 1.5, so the hit
    // is at 5 - 1.5 = 3.5. Off the middle at x = 0.3 the surface lies sqrt(0.25 - 0.09) = 0.4
    // before the centre, at z = 4.6, and the normal is (0.3, 0, -0.4) / 0.5 = (0.6, 0, -0.8).
    // Under the turned parent the centre offset (0, 0, 2) becomes (2, 0, 0), so a ray from y = 5
    // meets the top at 0.5 after 4.5.
    const CastCase cases[] = {
        Hit("plain", At({0, 0, 5}), zero, half, zero, fwd, inf, {0, 0, 4.5f}, {0, 0, -1}, 4.5f),
        Hit("largest scale axis", At({0, 0, 5}, {}, {1, 3, 2}), zero, half, zero, fwd, inf,
            {0, 0, 3.5f}, {0, 0, -1}, 3.5f),
        Hit("off the middle", At({0, 0, 5}), zero, half, {0.3f, 0, 0}, fwd, inf, {0.3f, 0, 4.6f},
            {0.6f, 0, -0.8f}, 4.6f),
        Hit("centre through a turned parent", Below({}, {0, 90, 0}, {1, 1, 1}, {}), {0, 0, 2}, half,
            {2, 5, 0}, {0, -1, 0}, inf, {2, 0.5f, 0}, {0, 1, 0}, 4.5f),
        Miss("passes beside", At({0, 0, 5}), zero, half, {0.6f, 0, 0}, fwd),
        Miss("starts inside", At({0, 0, 5}), zero, half, {0, 0, 5}, fwd),
        Miss("heads away", At({0, 0, 5}), zero, half, zero, {0, 0, -1}),
        Miss("zero radius", At({0, 0, 5}), zero, zero, zero, fwd),
        Miss("beyond the distance", At({0, 0, 5}), zero, half, zero, fwd, 4),
        Miss("not a number in the origin", At({0, 0, 5}), zero, half, {nan, 0, 0}, fwd),
        Miss("not a number in the direction", At({0, 0, 5}), zero, half, zero, {nan, 0, 1}),
        Miss("not a number as the distance", At({0, 0, 5}), zero, half, zero, fwd, nan),
    };
    for (const CastCase& c : cases) {
        auto* object = Place(c.placement);
        auto* sphere = object->AddComponent<SphereCollider>();
        sphere->SetCenter(c.center);
        sphere->SetRadius(c.size.x);
        CheckCase(c, *sphere);
        DestroyImmediate(object->parentObject() ? object->parentObject() : object);
    }
}

TEST_F(Physic, LayerNamesMapBothWays) {
    EXPECT_EQ(LayerMask::NameToLayer("Default"), 0);
    EXPECT_EQ(LayerMask::NameToLayer("Ground"), -1);
    EXPECT_EQ(LayerMask::GetMask({"Ground"}), 0u) << "an unknown name adds nothing";
    LayerMask::SetLayerName(8, "Ground");
    LayerMask::SetLayerName(9, "Water");
    EXPECT_EQ(LayerMask::NameToLayer("Ground"), 8);
    EXPECT_EQ(LayerMask::LayerToName(8), "Ground");
    EXPECT_EQ(LayerMask::GetMask({"Ground"}), 1u << 8);
    // Unknown names are skipped without spoiling the rest: bits 8 and 9 give 256 + 512 = 768.
    EXPECT_EQ(LayerMask::GetMask({"Ground", "Water", "none"}), (1u << 8) | (1u << 9));
    // A name means one layer: naming another layer "Ground" moves it.
    LayerMask::SetLayerName(10, "Ground");
    EXPECT_EQ(LayerMask::NameToLayer("Ground"), 10);
    EXPECT_EQ(LayerMask::LayerToName(8), "");
    // Setting an empty name clears the layer's name.
    LayerMask::SetLayerName(10, "");
    EXPECT_EQ(LayerMask::NameToLayer("Ground"), -1);
    EXPECT_EQ(LayerMask::NameToLayer(""), -1) << "unnamed layers are not found by the empty name";
    // Reading an out-of-range layer gives an empty name, while naming one throws; layers run from
    // 0 to 31.
    EXPECT_EQ(LayerMask::LayerToName(-1), "");
    EXPECT_EQ(LayerMask::LayerToName(32), "");
    EXPECT_THROW(LayerMask::SetLayerName(32, "x"), ArgumentRangeError);
    EXPECT_THROW(LayerMask::SetLayerName(-1, "x"), ArgumentRangeError);
    EXPECT_EQ(LayerMask::Bit(31), 1u << 31);
    // Shifting a 32-bit value by 32 is undefined in C++, so an out-of-range layer must be handled
    // before the shift.
    EXPECT_EQ(LayerMask::Bit(32), 0u);
}

TEST_F(Physic, NearestHitHonoursMaskStateAndDistance) {
    LayerMask::SetLayerName(8, "Ground");
    auto* near = Box({0, 0, 2}, 0, "near");
    auto* ground = Box({0, 0, 4}, 8, "ground");
    auto* far = Box({0, 0, 6}, 9, "far");
    // Starting at z = -10, the ray meets the near faces at 1.5, 3.5 and 5.5, which are distances
    // 11.5, 13.5 and 15.5.
    const Ray ray({0, 0, -10}, {0, 0, 1});
    RaycastHit hit;

    ASSERT_TRUE(Physics::Raycast(ray, hit));
    EXPECT_EQ(hit.collider.get(), near);
    ASSERT_TRUE(Physics::Raycast(ray, hit, Mathf::Infinity, LayerMask::GetMask({"Ground"})));
    EXPECT_EQ(hit.collider.get(), ground);
    // An empty mask selects no layer, a negative distance reaches nothing, and a zero direction
    // points nowhere; each is a plain miss, not an error.
    EXPECT_FALSE(Physics::Raycast(ray, hit, Mathf::Infinity, 0));
    EXPECT_FALSE(Physics::Raycast(ray, hit, 11)) << "the nearest face is 11.5 away";
    EXPECT_FALSE(Physics::Raycast(ray, hit, -1));
    EXPECT_FALSE(Physics::Raycast(Ray({0, 0, -10}, Vector3::zero), hit));

    // From here the nearest remaining box is taken out in turn, by disabling the collider, by
    // deactivating its object and by destroying it, so each cast must reach the next one.
    near->SetEnabled(false);
    ASSERT_TRUE(Physics::Raycast(ray, hit));
    EXPECT_EQ(hit.collider.get(), ground) << "a switched-off collider is not hit";
    ground->sceneObject()->SetActive(false);
    ASSERT_TRUE(Physics::Raycast(ray, hit));
    EXPECT_EQ(hit.collider.get(), far) << "nor one on an inactive object";
    Destroy(far->sceneObject());
    // Destroy is given a world step to take effect before the next cast.
    world.Step();
    EXPECT_FALSE(Physics::Raycast(ray, hit));
    EXPECT_FALSE(hit.collider) << "the handle of a destroyed collider tests as none";
    EXPECT_EQ(hit.transform(), nullptr);
}

TEST_F(Physic, OfTwoAtTheSameDistanceTheFirstCreatedWins) {
    auto* first = Box({0, 0, 0});
    // Both boxes fill the same space, so distance cannot decide and creation order must, which
    // keeps the result repeatable.
    Box({0, 0, 0});
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(Ray({0, 0, -5}, {0, 0, 1}), hit));
    EXPECT_EQ(hit.collider.get(), first);
}

TEST_F(Physic, RaycastAllListsEveryHitNearestFirst) {
    LayerMask::SetLayerName(8, "Ground");
    // Created far to near, so the order comes from the distances.
    auto* far = Box({0, 0, 6}, 8);
    auto* middle = Box({0, 0, 4}, 0);
    auto* near = Box({0, 0, 2}, 8);
    auto* ball = SceneObject::Create("ball")->AddComponent<SphereCollider>();
    // Moved after the collider was added; the cast must use the transform as it is now.
    ball->transform()->SetPosition({0, 0, 8});
    const Ray ray({0, 0, -10}, {0, 0, 1});

    std::vector<RaycastHit> hits = Physics::RaycastAll(ray);
    ASSERT_EQ(hits.size(), 4u);
    EXPECT_EQ(hits[0].collider.get(), near);
    EXPECT_EQ(hits[1].collider.get(), middle);
    EXPECT_EQ(hits[2].collider.get(), far);
    EXPECT_EQ(hits[3].collider.get(), ball);
    // The ball's centre is 18 from the start and its default radius is 0.5, giving 17.5.
    EXPECT_NEAR(hits[3].distance, 17.5f, 1e-4f);

    hits = Physics::RaycastAll(ray, Mathf::Infinity, LayerMask::GetMask({"Ground"}));
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].collider.get(), near);
    EXPECT_EQ(hits[1].collider.get(), far);

    // The distance limit keeps hits up to it, inclusive.
    EXPECT_EQ(Physics::RaycastAll(ray, 13.5f, Physics::kDefaultRaycastLayers).size(), 2u);
    EXPECT_EQ(Physics::RaycastAll(ray, 13.49f, Physics::kDefaultRaycastLayers).size(), 1u);

    // The buffer form reuses its storage and starts from empty.
    std::vector<RaycastHit> buffer(7);
    EXPECT_EQ(Physics::RaycastAll(ray, buffer, Mathf::Infinity, LayerMask::GetMask({"Ground"})), 2);
    EXPECT_EQ(buffer.size(), 2u);
    // A cast that cannot hit must still empty the buffer, or the two hits from the call before
    // would remain.
    EXPECT_EQ(Physics::RaycastAll(ray, buffer, -1, Physics::kDefaultRaycastLayers), 0);
    EXPECT_TRUE(buffer.empty());
}

TEST_F(Physic, CameraRaysGoThroughTheScreenPoint) {
    auto* object = SceneObject::Create("camera");
    object->SetTag("MainCamera");
    auto* camera = object->AddComponent<Camera>();
    object->transform()->SetPosition({0, 8, -4});
    object->transform()->SetEulerAngles({65, 0, 0});

    // Perspective: the centre ray runs along the forward axis from the near plane; a corner ray
    // passes through the world point the camera puts at that corner.
    const Ray centre = camera->ScreenPointToRay({640, 360, 0});
    ExpectNear(centre.direction, object->transform()->forward());
    // The near plane is left at its default, 0.3 in front of the camera.
    ExpectNear(centre.origin, Vector3(0, 8, -4) + object->transform()->forward() * 0.3f);
    const Vector3 corner = camera->ScreenToWorldPoint({100, 50, 20});
    const Ray cornerRay = camera->ScreenPointToRay({100, 50, 0});
    // Projects the corner onto the ray. If the corner lies on the ray, GetPoint(along) gives it
    // back; otherwise it gives the closest point and the comparison fails. This needs a direction
    // of unit length.
    const float along = Vector3::Dot(corner - cornerRay.origin, cornerRay.direction);
    ExpectNear(cornerRay.GetPoint(along), corner, 1e-3f);
    // Viewport coordinates are fractions of the screen, so dividing the pixel by the screen size
    // must give the same ray.
    ExpectNear(camera->ViewportPointToRay({100.0f / 1280, 50.0f / 720, 0}).direction,
               cornerRay.direction);

    // A ball placed under a screen point is what the ray through that point hits.
    auto* ball = SceneObject::Create("ball")->AddComponent<SphereCollider>();
    ball->transform()->SetPosition(corner);
    RaycastHit hit;
    ASSERT_TRUE(Physics::Raycast(cornerRay, hit));
    EXPECT_EQ(hit.collider.get(), ball);

    // Orthographic: parallel rays along forward, starting under the point on the near plane.
    camera->SetOrthographic(true);
    camera->SetOrthographicSize(5);
    object->transform()->SetPosition({0, 0, -10});
    // Clears the 65 degree tilt so that forward is +z in the numbers below.
    object->transform()->SetRotation(Quaternion::identity);
    const Ray flat = camera->ScreenPointToRay({0, 0, 0});
    ExpectNear(flat.direction, {0, 0, 1});
    // The orthographic size is half the view height, so the half width is 5 * 1280 / 720, about
    // 8.89. Pixel (0, 0) is the lower left corner, and the near plane lies at -10 + 0.3 = -9.7.
    ExpectNear(flat.origin, {-5 * 1280.0f / 720, -5, -9.7f});

    // A near plane at 0 still gives a perspective ray a direction.
    camera->SetOrthographic(false);
    // The near plane now passes through the camera itself, so the difference between a point on it
    // and the camera position can no longer supply a direction.
    camera->SetNearClipPlane(0);
    ExpectNear(camera->ScreenPointToRay({640, 360, 0}).direction, {0, 0, 1});
}

}  // namespace
}  // namespace keel::engine
