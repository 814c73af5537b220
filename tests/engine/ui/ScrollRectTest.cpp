// The scroll rect: positions, dragging through pointer events, the rubber band past the ends,
// the spring back, gliding with inertia, value-changed, the scroll wheel and scrollbars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "engine/ui/ScrollRect.h"
#include "engine/ui/Scrollbar.h"
#include "support/UIFixture.h"

namespace keel::engine {
namespace {

using uitest::UIScene;

// A vertical list: the scroll rect is 200 x 300 at (100, 100) on screen, its content 1000 high
// hanging from the top; content y 0 shows the top, 700 the bottom.
struct List : UIScene {
    // The steps lean on their order: the content must sit under the scroll rect before SetContent
    // takes it, and the listener is added before the first frame runs. The listener captures
    // `this`, so a List may not be copied or moved once it is built.
    explicit List(ScrollRect::MovementType movement = ScrollRect::MovementType::Elastic) {
        Canvas* canvas = AddCanvas("c");
        SceneObject* object = AddBox("scroll", canvas, {100, 100}, {200, 300});
        scroll = object->AddComponent<ScrollRect>();
        SceneObject* contentObject = SceneObject::CreateUI("content", object->transform());
        content = contentObject->rectTransform();
        // Both anchors lie on the parent's top edge and span its width, so a size delta of 0 makes
        // the content 200 wide. With the pivot at the top left, anchored y is how far the
        // content's top has risen above the list's top. What can be scrolled is 1000 - 300 = 700.
        content->SetAnchorMin({0, 1});
        content->SetAnchorMax({1, 1});
        content->SetPivot({0, 1});
        content->SetSizeDelta({0, 1000});
        content->SetAnchoredPosition({0, 0});
        scroll->SetContent(content);
        scroll->SetHorizontal(false);
        scroll->SetMovementType(movement);
        scroll->onValueChanged().AddListener([this](Vector2 v) { changes.push_back(v); });
        world.Step();
        // Building the list may itself report a change in the first frame; dropping it here lets
        // the tests count from zero.
        changes.clear();
    }
    float y() const { return content->anchoredPosition().y; }
    // Presses at (200, from), crosses the drag threshold without moving the content, then moves
    // by `by` in `steps` frames.
    void DragBy(float from, float by, int steps) {
        Down({200, from});
        // The move that begins a drag does not shift the content, so it is spent on these 12
        // units, taken in the direction of the drag. The pointer thus travels 12 units further
        // than `by`.
        Move({200, from + (by < 0 ? -12.0f : 12.0f)});
        // Each position is worked out from the start of the drag, not added to the one before, so
        // rounding does not pile up. DragBy(150, 100, 4) goes to 162, then 187, 212, 237 and 262.
        // The pointer is still down at the end: the test has to release it.
        for (int i = 1; i <= steps; ++i)
            Move({200, from + (by < 0 ? -12.0f : 12.0f) + by * static_cast<float>(i) / steps});
    }
    ScrollRect* scroll;
    RectTransform* content;
    std::vector<Vector2> changes;
};

TEST(ScrollRect, NormalizedPositions) {
    struct Case {
        float normalized;
        float contentY;
    };
    // The position counts from the bottom, so content y = (1 - normalized) * 700: 0.25 gives 0.75
    // * 700 = 525. A value outside 0..1 is taken as it is, and -0.1 puts the content at 770, past
    // the bottom.
    const Case cases[] = {{1, 0}, {0, 700}, {0.5f, 350}, {0.25f, 525}, {-0.1f, 770}};
    for (const auto& c : cases) {
        List s;
        s.scroll->SetVelocity({0, 123});
        s.scroll->SetVerticalNormalizedPosition(c.normalized);
        EXPECT_NEAR(s.y(), c.contentY, 1e-3) << c.normalized;
        EXPECT_NEAR(s.scroll->verticalNormalizedPosition(), c.normalized, 1e-5);
        // The case 1 -> 0 asks for the place the content already has. Nothing is moved there, so
        // nothing is claimed about the velocity.
        if (c.contentY != 0)
            EXPECT_EQ(s.scroll->velocity().y, 0) << "moving the content stops its motion";
    }
    List s;
    // The hidden width is 200 - 200 = 0, so there is no range to divide by and the answer has to
    // be a fixed one.
    EXPECT_EQ(s.scroll->horizontalNormalizedPosition(), 0)
        << "a content as wide as the viewport sits at 0";
    s.content->SetAnchoredPosition({0, -50});
    EXPECT_NEAR(s.scroll->verticalNormalizedPosition(), 1 + 50.0f / 700, 1e-5)
        << "pulled past the top: above 1";
}

TEST(ScrollRect, DragFollowsThePointerFromWhereTheDragBegan) {
    List s;
    // The pointer's last 100 units, from 162 to 262, are the ones that count; the content follows
    // them one to one inside its range.
    s.DragBy(150, 100, 4);
    EXPECT_NEAR(s.y(), 100, 1e-3);
    EXPECT_TRUE(s.scroll->dragging());
    s.Up();
    EXPECT_FALSE(s.scroll->dragging());
}

TEST(ScrollRect, VelocityWhileDraggingMovesTowardTheFrameMovement) {
    List s;
    s.content->SetAnchoredPosition({0, 300});
    // A frame passes with the content at its new place before the press, so the jump from 0 to 300
    // is not part of the drag being measured.
    s.world.Step();
    s.Down({200, 200});
    s.Move({200, 212});  // the drag begins: the content has not moved
    EXPECT_EQ(s.scroll->velocity().y, 0);
    s.Move({200, 222});  // 10 units in 1/60 s: 600 units/s, approached by 10/60 of the way
    EXPECT_NEAR(s.scroll->velocity().y, 100, 1e-2);
    s.Move({200, 232});
    // Each frame closes a sixth of the gap to 600: first 0 + 600 / 6 = 100, then 100 + (600 - 100)
    // / 6 = 183.3.
    EXPECT_NEAR(s.scroll->velocity().y, 100 + 500.0f / 6, 1e-2);
}

TEST(ScrollRect, RubberBandPastTheEnds) {
    struct Case {
        const char* what;
        float drag;      // pointer movement after the drag began
        float start;     // content y before
        float expected;  // content y while held
    };
    // Past an end by o: (1 - 1 / (|o| * 0.55 / 300 + 1)) * 300.
    const auto band = [](float o) { return (1 - 1 / (o * 0.55f / 300 + 1)) * 300; };
    // The band yields less the further the pull goes and never reaches the viewport height of 300.
    // For 100: 100 * 0.55 / 300 = 0.183, and (1 - 1 / 1.183) * 300 = 46.5. For 300 it is only
    // 106.5.
    const Case cases[] = {
        {"inside", 100, 0, 100},
        {"100 past the top", -100, 0, -band(100)},
        {"300 past the top", -300, 0, -band(300)},
        {"100 past the bottom", 100, 700, 700 + band(100)},
    };
    for (const auto& c : cases) {
        List s;
        s.content->SetAnchoredPosition({0, c.start});
        s.world.Step();
        // A downward drag starts near the upper edge to have room. The one of -300 still ends at
        // 390 - 12 - 300 = 78, below the list's lower edge at 100, so it also shows that a drag
        // goes on outside the rect.
        s.DragBy(c.drag < 0 ? 390 : 150, c.drag, 5);
        EXPECT_NEAR(s.y(), c.expected, 1e-2) << c.what;
    }
}

TEST(ScrollRect, ReleasedPastTheTopSpringsBack) {
    List s;
    s.DragBy(300, -100, 5);
    const float released = s.y();
    // The band holds a pull of 100 at about -46.5. Without a real distance to return over, the
    // ratios below would mean nothing.
    ASSERT_LT(released, -40);
    // Only the touch is lifted here, and the loop's first Step is the frame that handles it. That
    // way path[0] is the release frame and no frame goes unrecorded.
    Input::TouchUp(0);
    std::vector<float> path;
    for (int frame = 0; frame < 60; ++frame) {
        s.world.Step();
        path.push_back(s.y());
        EXPECT_LE(s.y(), 1e-4) << "never past the end, frame " << frame;
    }
    // The pull's own motion carries it a little further first, then it turns back for good.
    const size_t turn =
        static_cast<size_t>(std::min_element(path.begin(), path.end()) - path.begin());
    EXPECT_LE(turn, 2u);
    for (size_t i = turn + 1; i < path.size(); ++i)
        EXPECT_GE(path[i], path[i - 1] - 1e-4) << "frame " << i;
    // path[i] is the place after i + 1 frames: path[5] after 6 / 60 = 0.1 s, path[17] after 0.3 s.
    // Both values are negative, so the ratio is the share of the pull that is left.
    EXPECT_LT(path[5] / released, 0.6f) << "most of the way back after the spring time (0.1 s)";
    EXPECT_LT(path[17] / released, 0.05f) << "all but done after 0.3 s";
    EXPECT_NEAR(s.y(), 0, 0.05);
    EXPECT_EQ(s.scroll->velocity().y, 0);
}

TEST(ScrollRect, ReleasedMovingItGlidesAndSlowsDown) {
    List s;
    s.content->SetAnchoredPosition({0, 100});
    s.world.Step();
    // 20 units a frame are 1200 units/s. Closing a sixth of the gap in each of six frames brings
    // the velocity to about 1200 * (1 - (5/6)^6) = 798, well above the 300 asked for below.
    s.DragBy(150, 120, 6);  // 20 units a frame
    const float released = s.y();
    Input::TouchUp(0);
    s.world.Step();
    const float v1 = s.scroll->velocity().y;
    EXPECT_GT(v1, 300) << "still moving after the release";
    EXPECT_GT(s.y(), released);
    s.world.Step();
    // The rate 0.135 is what is left of the velocity after one second, so a frame keeps
    // 0.135^(1/60) = 0.967 of it, whatever the frame length is.
    EXPECT_NEAR(s.scroll->velocity().y, v1 * std::pow(0.135f, 1.0f / 60), 1e-2);
    // From about 800 units/s the glide falls below 1 unit/s after some 3.3 s and covers about 400
    // units. Starting from 220 it ends near 620, short of the 700 at which the spring would take
    // over.
    ASSERT_TRUE(s.world.StepUntil([&] { return s.scroll->velocity().y == 0; }, 1200));
    const float stopped = s.y();
    s.world.StepFrames(5);
    EXPECT_EQ(s.y(), stopped);
    EXPECT_LT(stopped, 700) << "stopped inside the range";
}

TEST(ScrollRect, AGlideIntoTheEndOvershootsAndSpringsBack) {
    List s;
    s.content->SetAnchoredPosition({0, 600});
    s.world.Step();
    // The drag ends at 680 with roughly 1200 * (1 - (5/6)^4) = 620 units/s, about 10 units a
    // frame, so the end is crossed a few frames after the release.
    s.DragBy(150, 80, 4);  // 20 units a frame toward the bottom end at 700
    Input::TouchUp(0);
    float furthest = 0;
    for (int frame = 0; frame < 120; ++frame) {
        s.world.Step();
        furthest = std::max(furthest, s.y());
    }
    EXPECT_GT(furthest, 700.5f) << "the glide carries it past the end";
    EXPECT_LT(furthest, 700 + 150) << "but the spring stops it soon";
    EXPECT_NEAR(s.y(), 700, 0.05) << "and brings it back";
    EXPECT_EQ(s.scroll->velocity().y, 0);
}

TEST(ScrollRect, InertiaStep) {
    List s;
    s.content->SetAnchoredPosition({0, 200});
    s.world.Step();
    s.scroll->SetVelocity({0, 500});
    s.world.Step(0.1f);
    // The velocity is slowed first and the content then moved by the slowed value: 500 * 0.135^0.1
    // = 409.3, which moves it 40.9 units in 0.1 s. Moving before slowing would give 50.
    const float v = 500 * std::pow(0.135f, 0.1f);
    EXPECT_NEAR(s.scroll->velocity().y, v, 1e-3);
    EXPECT_NEAR(s.y(), 200 + v * 0.1f, 1e-3);
    s.scroll->SetVelocity({0, 0.9f});
    s.world.Step(0.1f);
    EXPECT_EQ(s.scroll->velocity().y, 0) << "below 1 unit/s it stops";
    // Without inertia a velocity set from outside is dropped in the next frame and the content
    // does not move at all.
    s.scroll->SetInertia(false);
    s.scroll->SetVelocity({0, 500});
    const float before = s.y();
    s.world.Step(0.1f);
    EXPECT_EQ(s.y(), before);
    EXPECT_EQ(s.scroll->velocity().y, 0);
}

TEST(ScrollRect, MovementTypes) {
    {
        List s(ScrollRect::MovementType::Clamped);
        s.DragBy(300, -100, 5);
        EXPECT_NEAR(s.y(), 0, 1e-3) << "clamped: no pull past the top";
        // Set while the finger is still down, and meant to outlive the release. At up to 83 units
        // a frame the 700 units are crossed well within the 60 frames.
        s.scroll->SetVelocity({0, 5000});
        s.Up();
        s.world.StepFrames(60);
        EXPECT_NEAR(s.y(), 700, 1e-3) << "clamped: a glide stops at the bottom";
    }
    {
        List s(ScrollRect::MovementType::Unrestricted);
        // With inertia left on, the speed of the drag would carry the content on after the
        // release, and the check for exactly -100 would fail.
        s.scroll->SetInertia(false);
        s.DragBy(300, -100, 5);
        EXPECT_NEAR(s.y(), -100, 1e-3);
        s.Up();
        s.world.StepFrames(30);
        EXPECT_NEAR(s.y(), -100, 1e-3) << "unrestricted: stays past the end";
    }
}

TEST(ScrollRect, ValueChangedInFramesInWhichTheContentMoved) {
    List s;
    s.world.StepFrames(3);
    EXPECT_TRUE(s.changes.empty()) << "still: nothing";
    s.scroll->SetVerticalNormalizedPosition(0.5f);
    EXPECT_TRUE(s.changes.empty()) << "reported after all updates, not at once";
    s.world.Step();
    ASSERT_EQ(s.changes.size(), 1u);
    EXPECT_NEAR(s.changes[0].y, 0.5f, 1e-5);
    s.world.StepFrames(3);
    EXPECT_EQ(s.changes.size(), 1u);
    // Neither the press nor the move over the threshold shifts the content, so the three steps of
    // 10 add three reports to the one already there.
    s.DragBy(150, 30, 3);
    EXPECT_EQ(s.changes.size(), 4u) << "once per frame the drag moved it";
}

TEST(ScrollRect, ScrollWheel) {
    List s;
    s.scroll->SetScrollSensitivity(10);
    s.content->SetAnchoredPosition({0, 300});
    s.world.Step();
    // The pointer is put over the list first, since the wheel goes to what lies under it.
    Input::MoveMouse({200, 200});
    Input::ScrollMouse({0, 3});
    s.world.Step();
    // 3 notches * sensitivity 10 = 30 units, taken off content y: 300 - 30 = 270.
    EXPECT_NEAR(s.y(), 270, 1e-3) << "turned away from the user: shows what lies above";
}

TEST(ScrollRect, ScrollbarFollowsAndScrolls) {
    List s;
    SceneObject* barObject = s.AddBox("bar", s.scroll->sceneObject(), {190, 0}, {10, 300});
    auto* bar = barObject->AddComponent<Scrollbar>();
    bar->SetDirection(Scrollbar::Direction::BottomToTop);
    SceneObject* handle = SceneObject::CreateUI("handle", barObject->transform());
    bar->SetHandleRect(handle->rectTransform());
    s.scroll->SetVerticalScrollbar(bar);
    s.scroll->SetVerticalNormalizedPosition(0.5f);
    s.world.Step();
    // The bar's size is the visible share, 300 / 1000. The handle then has 1 - 0.3 = 0.7 of the
    // bar to move in and starts at 0.5 * 0.7 = 0.35. BottomToTop makes value 1 the top, which
    // matches the vertical normalized position.
    EXPECT_NEAR(bar->size(), 0.3f, 1e-5);
    EXPECT_NEAR(bar->value(), 0.5f, 1e-5);
    EXPECT_NEAR(handle->rectTransform()->anchorMin().y, 0.35f, 1e-5);
    EXPECT_NEAR(handle->rectTransform()->anchorMax().y, 0.65f, 1e-5);
    // The link works the other way too and at once: no frame runs between setting the value and
    // reading the content's place.
    bar->SetValue(0);
    EXPECT_NEAR(s.y(), 700, 1e-3) << "the bar's value scrolls the content";
    bar->SetValue(2);
    EXPECT_EQ(bar->value(), 1) << "kept within 0..1";
    EXPECT_NEAR(s.y(), 0, 1e-3);
}

TEST(ScrollRect, AShortContentStaysAtItsPivotSide) {
    List s;
    s.content->SetSizeDelta({0, 200});  // shorter than the 300 of the viewport
    s.world.StepFrames(30);
    EXPECT_NEAR(s.y(), 0, 1e-3) << "it hangs from the top and is not pulled to the bottom";
    // The content covers only the upper 200 units, screen y 200 to 400. The press at 150 lands on
    // the list's empty part and still drags it.
    s.DragBy(150, 50, 2);
    s.Up();
    s.world.StepFrames(60);
    EXPECT_NEAR(s.y(), 0, 0.05) << "a pull springs back to the top";
}

TEST(ScrollRect, AValueChangedListenerMayDestroyIt) {
    List s;
    // Fetched beforehand and captured by value. Once the listener has run, `s.scroll` and
    // `s.content` must not be used any more, so the checks read only the recorded changes and look
    // the object up by name.
    SceneObject* object = s.scroll->sceneObject();
    s.scroll->onValueChanged().AddListener([object](Vector2) { DestroyImmediate(object); });
    s.scroll->SetVelocity({0, 500});
    // The first frame moves the content, reports it and destroys the list; the other two show that
    // the world runs on without it.
    s.world.StepFrames(3);
    EXPECT_EQ(s.changes.size(), 1u) << "the listener before it still heard the change";
    EXPECT_EQ(SceneObject::Find("scroll"), nullptr);
}

TEST(ScrollRect, DestroyedContentIsLeftAlone) {
    List s;
    // From here `s.content` dangles, so s.y() is off limits. Setting a position, a full drag and
    // some frames must all cope with the missing content, and the position reads 0.
    DestroyImmediate(s.content->sceneObject());
    s.scroll->SetVerticalNormalizedPosition(0.5f);
    s.Down({200, 150});
    s.Move({200, 200});
    s.Up();
    s.world.StepFrames(3);
    EXPECT_EQ(s.scroll->verticalNormalizedPosition(), 0);
}

// Careless settings and values from game code: the content keeps a finite place inside its
// list's range once it comes to rest, and a pointer dragging it still moves it.
TEST(ScrollRect, BadSettingsLeaveTheContentFiniteAndInRange) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::function<void(ScrollRect&)> set;
    };
    const Case cases[] = {
        {"velocity NaN",
         [&](ScrollRect& r) {
             r.SetVelocity({0, nan});
         }},
        {"velocity infinite",
         [&](ScrollRect& r) {
             r.SetVelocity({0, inf});
         }},
        {"velocity -infinite",
         [&](ScrollRect& r) {
             r.SetVelocity({0, -inf});
         }},
        {"velocity huge",
         [&](ScrollRect& r) {
             // Finite, but just under the largest float (about 3.4e38), so a check for infinity
             // alone lets it through while further arithmetic can still overflow.
             r.SetVelocity({0, 3e38f});
         }},
        {"deceleration 0", [&](ScrollRect& r) { r.SetDecelerationRate(0); }},
        {"deceleration 1", [&](ScrollRect& r) { r.SetDecelerationRate(1); }},
        {"deceleration 1.5", [&](ScrollRect& r) { r.SetDecelerationRate(1.5f); }},
        {"deceleration 100", [&](ScrollRect& r) { r.SetDecelerationRate(100); }},
        {"deceleration -1", [&](ScrollRect& r) { r.SetDecelerationRate(-1); }},
        {"deceleration NaN", [&](ScrollRect& r) { r.SetDecelerationRate(nan); }},
        {"elasticity 0", [&](ScrollRect& r) { r.SetElasticity(0); }},
        {"elasticity NaN", [&](ScrollRect& r) { r.SetElasticity(nan); }},
        {"normalized NaN", [&](ScrollRect& r) { r.SetVerticalNormalizedPosition(nan); }},
        {"normalized infinite", [&](ScrollRect& r) { r.SetVerticalNormalizedPosition(inf); }},
        {"sensitivity NaN", [&](ScrollRect& r) { r.SetScrollSensitivity(nan); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        List s;
        c.set(*s.scroll);
        s.DragBy(150, 200, 4);
        s.Up();
        // Applied a second time because the drag works out a velocity of its own, which replaces
        // the one set before it. Now the bad value meets the free glide as well.
        c.set(*s.scroll);
        Input::ScrollMouse({0, 3});
        // Ten seconds for the content to come to rest. The half unit of slack in the range check
        // allows for what the spring may leave over.
        for (int i = 0; i < 600; ++i)
            s.world.Step(1.0f / 60);
        EXPECT_TRUE(std::isfinite(s.y())) << s.y();
        EXPECT_GE(s.y(), -0.5f);
        EXPECT_LE(s.y(), 700.5f);
        EXPECT_TRUE(std::isfinite(s.scroll->velocity().y)) << s.scroll->velocity().y;
        const float rest = s.y();
        s.DragBy(150, -50, 2);
        s.Up();
        // Only a difference is asked for: at the top end the rubber band lets a pull of 50 through
        // as less than 50.
        EXPECT_NE(s.y(), rest) << "a drag still moves it";
    }
    // Without ends to stop it, a rate above 1 would speed the content up without bound.
    List free(ScrollRect::MovementType::Unrestricted);
    free.scroll->SetDecelerationRate(1.5f);
    free.scroll->SetVelocity({0, 500});
    for (int i = 0; i < 60; ++i)
        free.world.Step(1.0f / 60);
    // A rate of 1.5 acts as 1: the velocity is neither raised nor lowered, and 500 units/s over 60
    // frames of 1/60 s move the content 500 units.
    EXPECT_FLOAT_EQ(free.scroll->velocity().y, 500);
    EXPECT_NEAR(free.y(), 500, 1);
}

// A list scaled to nothing (a closing animation's last frame) is not a number trap: its content
// keeps a finite place, and it scrolls again once it has its size back.
TEST(ScrollRect, AListScaledToNothing) {
    for (bool whileGliding : {false, true}) {
        SCOPED_TRACE(whileGliding ? "while gliding" : "at rest");
        List s;
        Transform* list = s.scroll->transform();
        if (whileGliding) {
            s.DragBy(150, 200, 4);
            s.Up();
        }
        // A zero scale has no inverse, so a screen point cannot be turned into a point of the
        // list. The pointer events below must not let a division by zero reach the content's place
        // or velocity.
        list->SetLocalScale(Vector3::zero);
        s.Down({200, 150});
        s.Move({200, 250});
        s.Up();
        s.world.StepFrames(60);
        EXPECT_TRUE(std::isfinite(s.y())) << s.y();
        EXPECT_TRUE(std::isfinite(s.scroll->velocity().y));
        list->SetLocalScale(Vector3::one);
        // With its size back, the list gets two seconds to settle. A NaN stored during the zero
        // scale would still be there and fail both range checks, as no comparison with NaN is
        // true.
        s.world.StepFrames(120);
        EXPECT_GE(s.y(), -0.5f);
        EXPECT_LE(s.y(), 700.5f);
    }
}

}  // namespace
}  // namespace keel::engine
