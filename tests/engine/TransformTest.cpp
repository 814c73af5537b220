// Transforms: world values through the hierarchy, reparenting, lookups; the UI rect model.
#include <gtest/gtest.h>

#include "engine/Errors.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/Transform.h"
#include "engine/test/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"

namespace keel::engine {
namespace {

// Compares component by component with a tolerance, because rotations go through float arithmetic
// and a quarter turn rarely gives exact zeros.
void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

void ExpectNear(const Vector2& a, const Vector2& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
}

class Transforms : public ::testing::Test {
protected:
    test::World world;
};

TEST_F(Transforms, WorldValuesComposeWithTheParent) {
    auto* parent = SceneObject::Create("parent")->transform();
    auto* child = SceneObject::Create("child", parent)->transform();
    parent->SetLocalPosition({1, 2, 3});
    parent->SetLocalEulerAngles({0, 90, 0});
    parent->SetLocalScale({2, 2, 2});
    child->SetLocalPosition({0, 0, 1});
    // The child's (0, 0, 1) is scaled to (0, 0, 2), turned to (2, 0, 0), then moved by (1, 2, 3).
    ExpectNear(child->position(),
               {3, 2, 3});  // forward of a parent turned 90 degrees is +x, scaled by 2
    ExpectNear(child->forward(), {1, 0, 0});
    ExpectNear(child->lossyScale(), {2, 2, 2});
    // The way back must undo move, turn and scale, in that order, to return the child's local
    // position.
    ExpectNear(parent->InverseTransformPoint(child->position()), {0, 0, 1});

    child->SetPosition({1, 2, 5});
    // Relative to the parent the target is (0, 0, 2). World +z is the turned parent's -x, which
    // gives (-2, 0, 0), and dividing by the scale of 2 leaves (-1, 0, 0).
    ExpectNear(child->localPosition(), {-1, 0, 0});
}

TEST_F(Transforms, SetParentKeepsOrResetsWorldValues) {
    auto* a = SceneObject::Create("a")->transform();
    auto* b = SceneObject::Create("b")->transform();
    a->SetLocalPosition({10, 0, 0});
    b->SetLocalPosition({1, 1, 1});
    b->SetParent(a, true);
    ExpectNear(b->position(), {1, 1, 1});
    // Keeping the world position under a parent at x = 10 needs a local x of 1 - 10 = -9.
    ExpectNear(b->localPosition(), {-9, 1, 1});
    b->SetParent(nullptr, false);
    ExpectNear(b->position(), {-9, 1, 1});  // without worldPositionStays the local values are kept
    EXPECT_EQ(b->parent(), nullptr);
    // Detaching puts b back among the scene's roots, so a and b both count.
    EXPECT_EQ(SceneManager::GetActiveScene().rootCount(), 2);
    EXPECT_THROW(a->SetParent(a), InvalidOperationError);
    // Makes b a child of a, so that the next call would close a loop; it has to be refused, as
    // parenting to itself was.
    b->SetParent(a);
    EXPECT_THROW(a->SetParent(b), InvalidOperationError) << "no cycles";
}

TEST_F(Transforms, ChildrenInOrderAndPathLookup) {
    auto* root = SceneObject::Create("root")->transform();
    auto* x = SceneObject::Create("x", root)->transform();
    auto* y = SceneObject::Create("y", root)->transform();
    // The inner call creates "z" under y first, and its transform then becomes the parent of
    // "deep", which gives the path y/z/deep.
    auto* deep = SceneObject::Create("deep", SceneObject::Create("z", y)->transform())->transform();
    EXPECT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->GetChild(1), y);
    EXPECT_THROW(root->GetChild(2), IndexError);
    EXPECT_EQ(root->Find("y/z/deep"), deep);
    // A path that leads nowhere gives null, while a child index out of range throws.
    EXPECT_EQ(root->Find("y/nothing"), nullptr);
    EXPECT_EQ(root->Find("x"), x);
    y->SetAsFirstSibling();
    EXPECT_EQ(root->GetChild(0), y);
    // Moving y to the front pushes x from index 0 to 1; the other siblings keep their order.
    EXPECT_EQ(x->GetSiblingIndex(), 1);
    EXPECT_TRUE(deep->IsChildOf(root));
    EXPECT_FALSE(root->IsChildOf(deep));
}

TEST_F(Transforms, DeactivatingAParentHidesChildren) {
    auto* parent = SceneObject::Create("p");
    auto* child = SceneObject::Create("c", parent->transform());
    parent->SetActive(false);
    // A child's own flag is not touched by its parent, so it can show again when the parent is
    // switched back on.
    EXPECT_TRUE(child->activeSelf());
    EXPECT_FALSE(child->activeInHierarchy());
}

// size = P.size * (aMax - aMin) + sizeDelta; position = P.min + P.size * lerp(aMin, aMax, pivot) +
// anchored.
TEST_F(Transforms, RectModel) {
    // Set before the canvas is made, since the canvas takes its size from the screen and the cases
    // below are worked out for 800 by 600.
    Screen::SetSize(800, 600);
    auto* canvasObject = SceneObject::CreateUI("Canvas");
    canvasObject->AddComponent<Canvas>();
    auto* canvas = canvasObject->rectTransform();
    ExpectNear(canvas->rect().size(), {800, 600});
    auto corners = canvas->GetWorldCorners();
    ExpectNear(corners[0], {0, 0, 0});
    // Corner 0 is the lower left and corner 2 the one diagonally opposite.
    ExpectNear(corners[2], {800, 600, 0});  // one unit per pixel, origin at the lower left

    auto* panel = SceneObject::CreateUI("panel", canvas)->rectTransform();
    // The first five vectors are what is set and the last four what is expected. Offsets are the
    // distances of the rect's lower-left and upper-right corners from their anchors.
    struct Case {
        Vector2 anchorMin, anchorMax, pivot, anchored, sizeDelta;
        Vector2 size, position, offsetMin, offsetMax;
    };
    // In the stretched case the width is 800*(1 - 0) + 0 = 800 and the height 600*0 + 40 = 40. The
    // canvas spans -300 to 300 in y, so y is -300 + 600*1 - 10 = 290. With the pivot at the top
    // the offsets run from -10 - 40 = -50 to -10.
    const Case cases[] = {
        // centred, fixed size
        {{0.5f, 0.5f},
         {0.5f, 0.5f},
         {0.5f, 0.5f},
         {0, 0},
         {100, 50},
         {100, 50},
         {0, 0},
         {-50, -25},
         {50, 25}},
        // stretched full width, hanging from the top
        {{0, 1}, {1, 1}, {0.5f, 1}, {0, -10}, {0, 40}, {800, 40}, {0, 290}, {0, -50}, {0, -10}},
        // lower-left corner, pivot at its own lower left
        {{0, 0}, {0, 0}, {0, 0}, {5, 5}, {20, 20}, {20, 20}, {-395, -295}, {5, 5}, {25, 25}},
    };
    // One panel serves all the cases, so each pass sets all five inputs and nothing carries over
    // from the case before.
    for (const Case& c : cases) {
        panel->SetAnchorMin(c.anchorMin);
        panel->SetAnchorMax(c.anchorMax);
        panel->SetPivot(c.pivot);
        panel->SetAnchoredPosition(c.anchored);
        panel->SetSizeDelta(c.sizeDelta);
        ExpectNear(panel->rect().size(), c.size);
        ExpectNear(Vector2(panel->localPosition().x, panel->localPosition().y), c.position);
        ExpectNear(panel->offsetMin(), c.offsetMin);
        ExpectNear(panel->offsetMax(), c.offsetMax);
    }
}

TEST_F(Transforms, SettingOffsetsAndPositionsMovesTheRect) {
    auto* parent = SceneObject::CreateUI("parent")->rectTransform();
    parent->SetSizeDelta({200, 100});
    auto* r = SceneObject::CreateUI("r", parent)->rectTransform();
    r->SetPivot({0.25f, 0.75f});
    r->SetSizeDelta({40, 40});
    // The offsets start at (-10, -30) and (30, 10). Moving the lower one to (-6, -22) shrinks the
    // size to (36, 32), and the pivot point lands at -6 + 0.25*36 = 3 and -22 + 0.75*32 = 2.
    r->SetOffsetMin(r->offsetMin() + Vector2(4, 8));
    ExpectNear(r->sizeDelta(), {36, 32});
    ExpectNear(r->anchoredPosition(), {3, 2});
    // The upper offset becomes (34, 18) while the lower one stays, so the size is (40, 40) again
    // and the pivot point is at -6 + 10 = 4 and -22 + 30 = 8.
    r->SetOffsetMax(r->offsetMax() + Vector2(4, 8));
    ExpectNear(r->sizeDelta(), {40, 40});
    ExpectNear(r->anchoredPosition(), {4, 8});

    r->SetLocalPosition({10, 20, 7});
    ExpectNear(r->anchoredPosition(), {10, 20});  // centre anchors of a parent centred on its pivot
    // Depth is no part of the anchored position and must come through unchanged.
    EXPECT_FLOAT_EQ(r->localPosition().z, 7);
    r->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, 70);
    EXPECT_FLOAT_EQ(r->rect().width, 70);
}

TEST_F(Transforms, ImageNativeSize) {
    auto texture = std::make_shared<Texture>(64, 32);
    auto* object = SceneObject::CreateUI("img");
    auto* image = object->AddComponent<Image>();
    // Stretched anchors would make sizeDelta an addition to the parent's size. SetNativeSize has
    // to bring the upper anchor down to the lower one, so that sizeDelta alone is the sprite's 64
    // by 32.
    object->rectTransform()->SetAnchorMin({0, 0});
    object->rectTransform()->SetAnchorMax({1, 1});
    image->SetSprite(Sprite::Create("s", texture));
    image->SetNativeSize();
    ExpectNear(object->rectTransform()->anchorMax(), {0, 0});
    ExpectNear(object->rectTransform()->sizeDelta(), {64, 32});
    // Fill amounts are held within 0 to 1: values outside are clamped, not refused.
    image->SetFillAmount(1.5f);
    EXPECT_FLOAT_EQ(image->fillAmount(), 1);
    image->SetFillAmount(-1);
    EXPECT_FLOAT_EQ(image->fillAmount(), 0);
}

}  // namespace
}  // namespace keel::engine
