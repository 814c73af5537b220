// Sizes and corner placement of UI rects, as the list views use them.
#include <gtest/gtest.h>

#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/test/World.h"
#include "ui/RectTransformExtensions.h"

namespace keel {
namespace {

using engine::RectTransform;
using engine::Vector2;
using engine::Vector3;
using X = RectTransformExtensions;

// Checks the helpers that size UI rects and place them by a corner, using a 100 x 50 rect inside a
// 400 x 300 parent. The fixture builds the pair anew for each test, and the tests then change
// pivot, anchors or scale and compare the resulting geometry. The rect starts at z 7, so a helper
// that moves it in the plane and resets its depth would be caught.
class RectExtensions : public ::testing::Test {
protected:
    void SetUp() override {
        parent = engine::SceneObject::CreateUI("parent")->rectTransform();
        parent->SetSizeDelta({400, 300});
        rect = engine::SceneObject::CreateUI("rect", parent)->rectTransform();
        rect->SetSizeDelta({100, 50});
        rect->SetLocalPosition(Vector3(0, 0, 7));
    }
    engine::test::World world;
    RectTransform* parent = nullptr;
    RectTransform* rect = nullptr;
};

// The setters place the pivot so that the named corner meets the point. For the left bottom corner
// and a centred pivot that is (10 + 0.5 * 100, 20 + 0.5 * 50) = (60, 45); for the right top it is
// (10 - 50, 20 - 25) = (-40, -5).
TEST_F(RectExtensions, CornersLandOnThePointWhateverThePivot) {
    using Setter = void (*)(RectTransform*, const Vector2&);
    struct Case {
        const char* corner;
        Setter set;
        Vector2 pivot;
        Vector2 local;  // expected local position of the pivot for the point (10, 20)
    };
    const Case cases[] = {
        {"left bottom", X::SetLeftBottomPosition, {0.5f, 0.5f}, {60, 45}},
        {"left top", X::SetLeftTopPosition, {0.5f, 0.5f}, {60, -5}},
        {"right bottom", X::SetRightBottomPosition, {0.5f, 0.5f}, {-40, 45}},
        {"right top", X::SetRightTopPosition, {0.5f, 0.5f}, {-40, -5}},
        {"left bottom", X::SetLeftBottomPosition, {0, 1}, {10, 70}},
        {"left top", X::SetLeftTopPosition, {0, 1}, {10, 20}},
        {"right bottom", X::SetRightBottomPosition, {0, 1}, {-90, 70}},
        {"right top", X::SetRightTopPosition, {0, 1}, {-90, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.corner) + " pivot " + std::to_string(c.pivot.y));
        // The pivot has to be set first, because the setter's result depends on it.
        rect->SetPivot(c.pivot);
        c.set(rect, {10, 20});
        EXPECT_EQ(Vector2(rect->localPosition().x, rect->localPosition().y), c.local);
        EXPECT_FLOAT_EQ(rect->localPosition().z, 7) << "z is kept";
    }
}

TEST_F(RectExtensions, SizesAroundThePivotWithStretchedAnchors) {
    // With stretched anchors the size delta is added to the parent's size, so a delta of zero
    // means 400 x 300.
    rect->SetAnchorMin({0, 0});
    rect->SetAnchorMax({1, 1});
    rect->SetSizeDelta({0, 0});
    rect->SetPivot({0.25f, 0.5f});
    rect->SetAnchoredPosition({0, 0});
    ASSERT_EQ(X::GetSize(rect), Vector2(400, 300));

    // The width grows by 100, shared out by the pivot: a quarter, 25, goes to the left and 75 to
    // the right.
    X::SetSizeDelta(rect, {500, 300});
    EXPECT_EQ(X::GetSize(rect), Vector2(500, 300));
    EXPECT_EQ(rect->offsetMin(), Vector2(-25, 0));
    EXPECT_EQ(rect->offsetMax(), Vector2(75, 0));
    EXPECT_EQ(rect->anchoredPosition(), Vector2(0, 0)) << "the pivot stays put";

    X::SetHeight(rect, 120);
    EXPECT_FLOAT_EQ(X::GetWidth(rect), 500) << "the other side is kept";
    EXPECT_FLOAT_EQ(X::GetHeight(rect), 120);
    X::SetWidth(rect, 80);
    EXPECT_EQ(X::GetSize(rect), Vector2(80, 120));
}

TEST_F(RectExtensions, ScalePivotAnchorsAndPosition) {
    rect->SetLocalScale(Vector3(2, 3, 4));
    X::SetDefaultScale(rect);
    EXPECT_EQ(rect->localScale(), Vector3::one);

    // Both anchors meet in one point, so the rect no longer stretches with its parent.
    X::SetPivotAndAnchors(rect, {1, 0});
    EXPECT_EQ(rect->pivot(), Vector2(1, 0));
    EXPECT_EQ(rect->anchorMin(), Vector2(1, 0));
    EXPECT_EQ(rect->anchorMax(), Vector2(1, 0));

    X::SetLocalPosition(rect, {3, 4});
    EXPECT_EQ(rect->localPosition(), Vector3(3, 4, 7));
}

}  // namespace
}  // namespace keel
