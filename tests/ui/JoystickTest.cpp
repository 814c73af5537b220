// The joysticks driven as a player drives them: the floating one by touches it reads itself, the
// fixed one through pointer events (mouse and touch); knob clamp, direction, angle, begin and end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "UiKit.h"
#include "ui/MoveStick.h"
#include "ui/MoveStickExtend_.h"
#include "ui/StaticMoveStick.h"

namespace keel {
namespace {

using engine::Input;
using engine::RectTransform;
using engine::Vector2;
using engine::Vector2Int;
using engine::Vector3;

// Drives the two joystick components with injected touches and mouse input, and checks where the
// knob ends up and what the sticks report. The Joysticks fixture builds a screen-filling area, a
// base and a knob, puts the stick under test on the base and hooks a Reports recorder to its
// callbacks. Input is latched by a world step, so a test injects a move, steps a frame and then
// reads the knob's local position and the recorder. Make has to run before any input, because it
// also steps the frame in which the stick sets itself up. Angles are compared as text with two
// decimals, which absorbs float rounding.
std::string Fixed(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(v));
    return text;
}

// What a joystick told the game, in order.
struct Reports {
    std::vector<std::string> events;
    Vector2 lastDirection;
    // No expected angle is negative, so a report that did not arrive cannot pass for an angle of
    // 0.
    float lastAngle = -1;
    int frames = 0;

    // The callbacks hold this recorder's address, so it must stay where it is while the stick can
    // still call it. Writing `reports = {}` assigns in place and leaves the callbacks valid.
    template <class Stick>
    void Listen(Stick* stick) {
        stick->onBeginDrag = [this] { events.push_back("begin"); };
        stick->onEndDrag = [this] { events.push_back("end"); };
        stick->dragDirection = [this](Vector2 d) {
            lastDirection = d;
            ++frames;
            // Consecutive reports collapse into one entry, so a drag reads "begin", "report",
            // "end" however many frames it lasts. The number of reports is kept in frames.
            if (events.empty() || events.back() != "report") events.push_back("report");
        };
        stick->onDraging = [this](float angle) { lastAngle = angle; };
    }
};

// An area filling the screen; the base, 200 wide, sits in its middle; the knob is its child.
class Joysticks : public ::testing::Test {
protected:
    // Overwrites the fixture's pointers without destroying what they pointed to. A test that calls
    // it again destroys the old area first, which takes the base, the knob and the stick with it.
    template <class Stick>
    Stick* Make() {
        area = uitest::Element("Area", ui.canvas, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
        base = uitest::Element("Base", area, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0},
                               {200, 200});
        knob = uitest::Element("Knob", base, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0},
                               {60, 60});
        baseImage = base->sceneObject()->AddComponent<engine::Image>();
        knobImage = knob->sceneObject()->AddComponent<engine::Image>();
        Stick* stick = base->sceneObject()->AddComponent<Stick>();
        // Attached before the first step, so nothing the stick reports from its first frame on is
        // missed.
        reports.Listen(stick);
        ui.world.Step();  // set up before the first frame
        return stick;
    }
    // Measured from the base's centre, where the knob is anchored, so (0, 0) means the knob is at
    // rest.
    Vector2 knobAt() const { return {knob->localPosition().x, knob->localPosition().y}; }

    uitest::UiWorld ui;
    RectTransform* area = nullptr;
    RectTransform* base = nullptr;
    RectTransform* knob = nullptr;
    engine::Image* baseImage = nullptr;
    engine::Image* knobImage = nullptr;
    Reports reports;
};

// Each direction owns 45 degrees, centred on its axis or diagonal, with the upper border included
// and the lower one excluded: 22.5 is still right while 22.6 is up-right, and 337.5 is still
// down-right while 350 is right again.
TEST(MoveStickExtend, AngleSpliterCoversEightDirections) {
    struct Case {
        float angle;
        Vector2Int want;
    };
    const Case cases[] = {
        {0, {1, 0}},     {22.5f, {1, 0}},    {350, {1, 0}},  {359.9f, {1, 0}},
        {22.6f, {1, 1}}, {67.5f, {1, 1}},    {90, {0, 1}},   {112.5f, {0, 1}},
        {135, {-1, 1}},  {157.5f, {-1, 1}},  {180, {-1, 0}}, {202.5f, {-1, 0}},
        {225, {-1, -1}}, {247.5f, {-1, -1}}, {270, {0, -1}}, {292.5f, {0, -1}},
        {300, {1, -1}},  {337.5f, {1, -1}},
    };
    for (const Case& c : cases) {
        const Vector2Int got = MoveStickExtend_::AngleSpliter(c.angle);
        EXPECT_TRUE(got.x == c.want.x && got.y == c.want.y)
            << c.angle << " -> (" << got.x << ", " << got.y << ")";
    }
}

TEST_F(Joysticks, FloatingStickDragAndRelease) {
    auto* stick = Make<MoveStick>();
    // Half the base's width of 200.
    EXPECT_FLOAT_EQ(stick->GetRadius(), 100);
    uitest::Finger finger(ui.world);
    finger.Down({200, 200});
    EXPECT_TRUE(reports.events.empty()) << "a touch alone starts nothing";
    finger.MoveBy({0.5f, 0});
    ASSERT_EQ(reports.events, (std::vector<std::string>{"begin"}))
        << "half a unit starts the drag; the knob follows from the next frame";
    // The finger is at (200.5, 200) and the area's centre at (500, 500), which gives (-299.5,
    // -300) in the area's coordinates.
    EXPECT_EQ(Vector2(base->localPosition().x, base->localPosition().y), Vector2(-299.5f, -300))
        << "the base jumped under the finger";
    EXPECT_TRUE(baseImage->enabled());

    // The offset (300, 400) is 500 long; scaled down to the radius of 100 it becomes (60, 80),
    // with direction (0.6, 0.8) and angle atan2(0.8, 0.6), about 53.13 degrees.
    finger.MoveBy({300, 400});
    EXPECT_EQ(knobAt(), Vector2(60, 80)) << "kept on the radius";
    EXPECT_EQ(reports.lastDirection, Vector2(0.6f, 0.8f));
    EXPECT_EQ(Fixed(reports.lastAngle), "53.13");
    EXPECT_EQ(reports.events, (std::vector<std::string>{"begin", "report"}));

    struct Case {
        Vector2 offset;  // finger from where the drag began
        float angle;
    };
    // Angles run counter-clockwise from the right within 0 to 360, so straight down is 270 and not
    // -90.
    const Case cases[] = {{{0, -50}, 270}, {{-50, 0}, 180}, {{50, 0}, 0}, {{-30, 30}, 135}};
    // Offsets count from the point where the drag began, half a unit right of the touch-down,
    // because the base was moved there.
    const Vector2 began(200.5f, 200);
    for (const Case& c : cases) {
        // Injected directly, so the finger's own stored position goes stale. That does no harm
        // here, since Up sends just the finger's id.
        engine::Input::TouchMove(0, began + c.offset);
        ui.world.Step();
        EXPECT_EQ(Fixed(reports.lastAngle), Fixed(c.angle)) << c.offset.x << ", " << c.offset.y;
    }
    EXPECT_EQ(knobAt(), Vector2(-30, 30)) << "inside the radius the knob stays under the finger";

    finger.Up();
    ui.world.Step();  // the touch has ended; the frame after it is gone
    EXPECT_EQ(reports.events, (std::vector<std::string>{"begin", "report", "end"}));
    EXPECT_EQ(knobAt(), Vector2(0, 0));
    EXPECT_FALSE(baseImage->enabled()) << "endFade hides the images";
    EXPECT_FALSE(knobImage->enabled());
    ui.world.StepFrames(3);
    EXPECT_EQ(reports.events.size(), 3u) << "one end report";
}

// The area a touch may start the stick in is the parent it had when created; once a game moves
// the stick elsewhere and destroys that area, touches no longer start it (and nothing breaks).
TEST_F(Joysticks, FloatingStickWhoseAreaWasDestroyed) {
    Make<MoveStick>();
    RectTransform* panel =
        uitest::Element("Panel", ui.canvas, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    // The base has to leave the area first, because destroying the area would take its children,
    // and so the stick, with it.
    base->SetParent(panel);
    engine::DestroyImmediate(area->sceneObject());
    uitest::Finger finger(ui.world);
    finger.Down({200, 200});
    finger.MoveBy({30, 0}, 3);
    finger.Up();
    ui.world.Step();
    EXPECT_TRUE(reports.events.empty());
}

TEST_F(Joysticks, FloatingStickNeedsHalfAUnitAndAnAcceptedTouch) {
    struct Case {
        float move;
        bool drags;
    };
    for (const Case c : {Case{0.4f, false}, Case{0.5f, true}}) {
        SCOPED_TRACE(c.move);
        // The recorder is emptied for each pass, so the begin of one case cannot count for the
        // next.
        reports = {};
        if (area) engine::DestroyImmediate(area->sceneObject());
        Make<MoveStick>();
        uitest::Finger finger(ui.world);
        finger.Down({200, 200});
        finger.MoveBy({c.move, 0});
        // Holding injects moves of zero length, so the finger stays 0.4 from its start and waiting
        // does not add up to a drag.
        finger.Hold(2);
        EXPECT_EQ(!reports.events.empty() && reports.events.front() == "begin", c.drags);
        finger.Up();
        ui.world.Step();
        if (!c.drags) EXPECT_TRUE(reports.events.empty()) << "lifting without a drag calls nothing";
    }
}

TEST_F(Joysticks, FloatingStickIgnoresTouchesOutsideItsAreaUntilTheyEnter) {
    Make<MoveStick>();
    // With a zero size delta the area's size comes from its anchors alone, so it now spans 0 to
    // 500 on both axes. The change comes after Make, so this also shows that the stick goes by the
    // area's current rect.
    area->SetAnchorMax({0.5f, 0.5f});  // the lower-left quarter of the screen
    uitest::Finger finger(ui.world);
    finger.Down({800, 800});
    // Ends at (770, 800), still outside.
    finger.MoveBy({-10, 0}, 3);
    EXPECT_TRUE(reports.events.empty());
    // Lands at (370, 400). The long jump does not count towards the half unit, which is measured
    // from inside the area.
    finger.MoveBy({-400, -400});  // now inside: accepted, not yet dragging
    EXPECT_TRUE(reports.events.empty());
    finger.MoveBy({1, 0});
    EXPECT_EQ(reports.events, (std::vector<std::string>{"begin"}));
}

TEST_F(Joysticks, FloatingStickOnCircleAndClosed) {
    auto* stick = Make<MoveStick>();
    stick->onCircle = true;
    uitest::Finger finger(ui.world);
    finger.Down({200, 200});
    finger.MoveBy({0.5f, 0});
    // The finger is now 10 from where the drag began, well inside the radius, yet onCircle pushes
    // the knob out to the full 100.
    finger.MoveBy({10, 0});
    EXPECT_EQ(knobAt(), Vector2(100, 0)) << "kept on the circle";
    stick->onCircle = false;
    // The finger does not move, but the knob is placed anew each frame, so the changed flag takes
    // effect on the next one.
    finger.Hold(1);
    EXPECT_EQ(knobAt(), Vector2(10, 0)) << "inside it, without onCircle";
    EXPECT_EQ(reports.lastDirection, Vector2(1, 0));

    // Closing in the middle of a drag leaves the knob where it was and sends neither further
    // reports nor an end, even when the finger lifts.
    stick->SetOpen(false);
    const int frames = reports.frames;
    finger.MoveBy({20, 0}, 3);
    finger.Up();
    EXPECT_EQ(reports.frames, frames) << "closed: frozen";
    EXPECT_EQ(reports.events.back(), "report") << "and no end report";
    EXPECT_EQ(knobAt(), Vector2(10, 0));
}

// The fixed joystick, driven once by the mouse and once by a touch.
// A fixed stick removed from a base that stays: its bindings on the base do nothing.
TEST_F(Joysticks, FixedStickRemovedFromItsBase) {
    auto* stick = Make<StaticMoveStick>();
    // Removes the component alone; the base and its images remain, so the touch at (500, 500)
    // still lands on the base.
    engine::DestroyImmediate(stick);
    uitest::Finger finger(ui.world);
    finger.Down({500, 500});
    finger.MoveBy({30, 40}, 3);
    finger.Up();
    EXPECT_TRUE(reports.events.empty());
    EXPECT_EQ(knobAt(), Vector2(0, 0));
}

TEST_F(Joysticks, FixedStickFollowsThePointerEvents) {
    for (bool mouse : {true, false}) {
        SCOPED_TRACE(mouse ? "mouse" : "touch");
        reports = {};
        // Removes the stick of the mouse pass, so that the touch pass drives a single stick.
        if (area) engine::DestroyImmediate(area->sceneObject());
        auto* stick = Make<StaticMoveStick>();
        EXPECT_FLOAT_EQ(stick->GetRadius(), 100);
        const Vector2 centre(500, 500);
        auto press = [&](Vector2 at) {
            if (mouse) {
                // The mouse has to be in place before the button goes down, or the press would
                // land at its previous position.
                Input::MoveMouse(at);
                Input::PressMouseButton(0);
            } else {
                Input::TouchDown(0, at);
            }
            ui.world.Step();
        };
        auto move = [&](Vector2 at) {
            if (mouse) {
                Input::MoveMouse(at);
            } else {
                Input::TouchMove(0, at);
            }
            ui.world.Step();
        };
        auto release = [&] {
            if (mouse) {
                Input::ReleaseMouseButton(0);
            } else {
                Input::TouchUp(0);
            }
            ui.world.Step();
        };
        press(centre);
        EXPECT_TRUE(reports.events.empty());
        // The offset is 50 long, within the radius, so the knob takes it unchanged.
        move(centre + Vector2(30, 40));  // past the drag threshold: begin drag, then drag
        EXPECT_EQ(reports.events.front(), "begin");
        EXPECT_EQ(knobAt(), Vector2(30, 40));
        move(centre + Vector2(300, 400));
        EXPECT_EQ(knobAt(), Vector2(60, 80));
        EXPECT_EQ(reports.lastDirection, Vector2(0.6f, 0.8f));
        EXPECT_EQ(Fixed(reports.lastAngle), "53.13");
        ui.world.StepFrames(2);  // held still: still reported every frame
        const int frames = reports.frames;
        ui.world.Step();
        EXPECT_EQ(reports.frames, frames + 1);

        release();
        EXPECT_EQ(reports.events.back(), "end");
        EXPECT_EQ(knobAt(), Vector2(0, 0));
        // Releasing returns the knob to the middle but leaves the last direction readable, so a
        // nonzero direction does not mean that a drag is going on.
        EXPECT_EQ(stick->currentDirection(), Vector3(0.6f, 0.8f, 0)) << "direction keeps its value";
        const int after = reports.frames;
        ui.world.StepFrames(3);
        EXPECT_EQ(reports.frames, after) << "no reports once released";
        // Parks the mouse outside the base, which covers 400 to 600 on both axes, before the touch
        // pass.
        if (mouse) Input::MoveMouse({0, 0});
    }
}

}  // namespace
}  // namespace keel
