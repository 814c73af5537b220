// Two thumbs at once, as a game is played: each widget is driven by its own finger, through
// injected touches frame by frame, and reports what it reports when used alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "UiKit.h"
#include "engine/ui/Button.h"
#include "ui/BtnPress.h"
#include "ui/EndlessScroll.h"
#include "ui/OnHoldEvent.h"
#include "ui/StaticMoveStick.h"
#include "util/UtilsExtend.h"

namespace keel {
namespace {

using engine::Input;
using engine::RectTransform;
using engine::SceneObject;
using engine::Vector2;
using Log = std::vector<std::string>;

std::string Direction(Vector2 d) {
    char text[64];
    std::snprintf(text, sizeof text, "dir %.3f %.3f", static_cast<double>(d.x),
                  static_cast<double>(d.y));
    return text;
}

std::string Angle(float degrees) {
    char text[32];
    std::snprintf(text, sizeof text, "angle %.1f", static_cast<double>(degrees));
    return text;
}

// A fixed stick, 200 wide, centred at `centre`; what it reports goes to `log`, one line a frame.
StaticMoveStick* MakeStick(RectTransform* canvas, const std::string& name, Vector2 centre,
                           Log& log) {
    RectTransform* base =
        uitest::Element(name, canvas, {0, 0}, {0, 0}, {0.5f, 0.5f}, centre, {200, 200});
    base->sceneObject()->AddComponent<engine::Image>();
    uitest::Element("Knob", base, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {60, 60});
    auto* stick = base->sceneObject()->AddComponent<StaticMoveStick>();
    stick->onBeginDrag = [&log] { log.push_back("begin"); };
    stick->onEndDrag = [&log] { log.push_back("end"); };
    stick->dragDirection = [&log](Vector2 d) { log.push_back(Direction(d)); };
    stick->onDraging = [&log](float angle) { log.push_back(Angle(angle)); };
    return stick;
}

// A frame-by-frame script of fingers: `at(frame)` gives what each finger does.
struct FingerPlan {
    int finger;
    int downFrame, upFrame;
    Vector2 start, step;  // moved by `step` every frame after the down
};

void Play(engine::test::World& world, const std::vector<FingerPlan>& plans, int frames,
          const std::function<void(int)>& everyFrame = {}) {
    for (int f = 0; f < frames; ++f) {
        for (const FingerPlan& p : plans) {
            if (f == p.downFrame) Input::TouchDown(p.finger, p.start);
            if (f > p.downFrame && f < p.upFrame)
                Input::TouchMove(p.finger, p.start + p.step * static_cast<float>(f - p.downFrame));
            if (f == p.upFrame) Input::TouchUp(p.finger);
        }
        world.Step();
        if (everyFrame) everyFrame(f);
    }
}

// Finger 1 holds a press button from frame 0 for a second; finger 0 comes second (so the first
// touch is the button's finger) and drags a fixed stick up and to the right, then lets go.
struct StickAndButton {
    Log stick;
    Log button;
};

StickAndButton StickWhileButtonCharges(bool useStick, bool useButton) {
    uitest::UiWorld ui;
    StickAndButton out;
    MakeStick(ui.canvas, "Stick", {200, 200}, out.stick);
    RectTransform* element =
        uitest::Element("Charge", ui.canvas, {0, 0}, {0, 0}, {0, 0}, {700, 700}, {200, 100});
    element->sceneObject()->AddComponent<engine::Image>();
    const int64_t start = UtilsExtend::CurTimeOfMills();
    BtnPress* press = UtilsExtend::OnPress(
        element,
        [&] {
            out.button.push_back("press +" + std::to_string(UtilsExtend::CurTimeOfMills() - start));
        },
        300);
    press->OnPreeDown([&] { out.button.push_back("down"); });
    press->OnPressCancel([&] { out.button.push_back("up"); });
    ui.world.Step();

    std::vector<FingerPlan> plans;
    if (useButton) plans.push_back({1, 0, 61, {750, 750}, {0, 0}});
    if (useStick) plans.push_back({0, 1, 40, {200, 200}, {3, 4}});
    Play(ui.world, plans, 64);
    return out;
}

TEST(MultiTouch, StickDraggedWhileAnotherFingerHoldsAPressButton) {
    const StickAndButton stickAlone = StickWhileButtonCharges(true, false);
    const StickAndButton buttonAlone = StickWhileButtonCharges(false, true);
    const StickAndButton both = StickWhileButtonCharges(true, true);
    ASSERT_GE(stickAlone.stick.size(), 10u);
    ASSERT_GE(both.stick.size(), 1u);
    EXPECT_EQ(stickAlone.stick.front(), "begin");
    EXPECT_EQ(stickAlone.stick.back(), "end");
    EXPECT_EQ(stickAlone.stick[stickAlone.stick.size() - 3], "dir 0.600 0.800")
        << "the knob points along its finger's path";
    ASSERT_GE(buttonAlone.button.size(), 5u);
    EXPECT_EQ(buttonAlone.button.front(), "down");
    EXPECT_EQ(buttonAlone.button.back(), "up");
    EXPECT_EQ(both.stick, stickAlone.stick) << "the stick follows its own finger";
    EXPECT_EQ(both.button, buttonAlone.button) << "the button charges as when held alone";
}

TEST(MultiTouch, TwoFixedSticksEachFollowTheirOwnFinger) {
    uitest::UiWorld ui;
    Log left, right;
    StaticMoveStick* a = MakeStick(ui.canvas, "Left", {200, 200}, left);
    StaticMoveStick* b = MakeStick(ui.canvas, "Right", {800, 200}, right);
    ui.world.Step();
    // Finger 3 on the left stick moves right; finger 7 on the right one moves up; the left
    // lifts first.
    Play(ui.world, {{3, 0, 30, {200, 200}, {5, 0}}, {7, 2, 40, {800, 200}, {0, 5}}}, 30);
    ASSERT_TRUE(a->dragging());
    ASSERT_TRUE(b->dragging());
    ASSERT_FALSE(left.empty());
    ASSERT_FALSE(right.empty());
    EXPECT_EQ(left.back(), "angle 0.0") << "right";
    EXPECT_EQ(right.back(), "angle 90.0") << "up";
    EXPECT_NEAR(a->currentDirection().x, 1, 1e-5);
    EXPECT_NEAR(b->currentDirection().y, 1, 1e-5);
    Input::TouchUp(3);
    ui.world.Step();
    EXPECT_FALSE(a->dragging());
    EXPECT_TRUE(b->dragging()) << "the other finger's release is not this stick's";
    EXPECT_EQ(left.back(), "end");
    const size_t reports = right.size();
    Input::TouchMove(7, {800, 100});  // straight down now
    ui.world.Step();
    ASSERT_GT(right.size(), reports);
    EXPECT_EQ(right.back(), "angle 270.0");
    Input::TouchUp(7);
    ui.world.StepFrames(2);
    EXPECT_EQ(right.back(), "end");
    EXPECT_EQ(std::count(left.begin(), left.end(), "begin"), 1);
    EXPECT_EQ(std::count(right.begin(), right.end(), "end"), 1);
}

// Finger 0 scrolls one list while finger 1 taps a button in an item of another list beside it.
TEST(MultiTouch, ScrollingOneListWhileTappingAButtonInAnother) {
    auto run = [](bool tap, int& clicks, float& scrolled, float& otherScrolled) {
        uitest::UiWorld ui;
        auto make = [&](Vector2 at) {
            uitest::ScrollList s = uitest::MakeScrollList(ui.canvas, true, at, {400, 800});
            auto* list = s.list->sceneObject()->AddComponent<EndlessScroll>();
            list->OnHeight = [](int32_t) { return 100; };
            list->ItemTemplate = uitest::ItemTemplate();
            ui.world.Step();
            list->InitData(100);
            ui.world.Step();
            return std::make_pair(s, list);
        };
        auto [scrolling, scrollingList] = make({50, 100});
        auto [other, otherList] = make({550, 100});
        auto* button = otherList->view(1)->AddComponent<engine::Button>();
        button->onClick().AddListener([&clicks] { ++clicks; });
        std::vector<FingerPlan> plans = {{0, 0, 25, {250, 300}, {0, 12}}};
        if (tap) plans.push_back({1, 8, 11, {750, 750}, {0, 0}});  // item 1: y 685..785
        Play(ui.world, plans, 27);
        scrolled = scrolling.content->anchoredPosition().y;
        otherScrolled = other.content->anchoredPosition().y;
        (void)scrollingList;
    };
    int clicksAlone = 0, clicks = 0;
    float alone = 0, otherAlone = 0, together = 0, otherTogether = 0;
    run(false, clicksAlone, alone, otherAlone);
    run(true, clicks, together, otherTogether);
    EXPECT_GT(alone, 200) << "the finger scrolled the list";
    EXPECT_EQ(clicks, 1) << "the tap clicked the item's button";
    EXPECT_FLOAT_EQ(together, alone) << "the scroll went on as when alone";
    EXPECT_FLOAT_EQ(otherTogether, 0) << "the tapped list did not move";
}

// A second finger on a scroll rect already dragged changes nothing: frame by frame the content
// goes where the first finger alone takes it, and glides on the same after the release.
TEST(MultiTouch, ASecondFingerOnADraggedScrollRectChangesNothing) {
    auto run = [](bool second) {
        uitest::UiWorld ui;
        uitest::ScrollList s = uitest::MakeScrollList(ui.canvas, true, {100, 100}, {400, 800});
        s.content->SetSizeDelta({0, 4000});
        ui.world.Step();
        std::vector<FingerPlan> plans = {{0, 0, 20, {300, 300}, {0, 8}}};
        if (second) plans.push_back({1, 6, 14, {200, 700}, {0, -25}});
        std::vector<float> path;
        Play(ui.world, plans, 40, [&](int) { path.push_back(s.content->anchoredPosition().y); });
        return path;
    };
    const std::vector<float> alone = run(false);
    EXPECT_GT(alone[19], 100) << "the first finger scrolled it";
    EXPECT_GT(alone.back(), alone[20]) << "and it glided on";
    EXPECT_EQ(run(true), alone);
}

// A hover reveal stays shown while any finger rests on its element.
TEST(MultiTouch, HoverRevealStaysWhileAnyFingerRests) {
    uitest::UiWorld ui;
    RectTransform* element =
        uitest::Element("Hover", ui.canvas, {0, 0}, {0, 0}, {0, 0}, {400, 400}, {200, 100});
    element->sceneObject()->AddComponent<engine::Image>();
    auto* hold = element->sceneObject()->AddComponent<OnHoldEvent>();
    SceneObject* tip = SceneObject::CreateUI("Tip", ui.canvas);
    tip->SetActive(false);
    hold->activeObj = tip;
    ui.world.Step();
    Input::TouchDown(0, {410, 410});
    Input::TouchDown(1, {590, 490});
    ui.world.Step();
    EXPECT_TRUE(tip->activeSelf());
    Input::TouchUp(0);
    ui.world.StepFrames(2);
    EXPECT_TRUE(tip->activeSelf()) << "finger 1 still rests on it";
    Input::TouchUp(1);
    ui.world.StepFrames(2);
    EXPECT_FALSE(tip->activeSelf());
}

// The widgets keep to their own pointer even when handed another pointer's events directly (as
// game code that forwards events would): the scroll rect, the press button and the fixed stick.
TEST(MultiTouch, WidgetsPassOverEventsOfOtherPointers) {
    uitest::UiWorld ui;
    uitest::ScrollList list = uitest::MakeScrollList(ui.canvas, true, {0, 0}, {400, 800});
    list.content->SetSizeDelta({0, 4000});
    Log reports;
    StaticMoveStick* stick = MakeStick(ui.canvas, "Stick", {700, 200}, reports);
    RectTransform* element =
        uitest::Element("Charge", ui.canvas, {0, 0}, {0, 0}, {0, 0}, {600, 700}, {200, 100});
    element->sceneObject()->AddComponent<engine::Image>();
    BtnPress* press = UtilsExtend::OnPress(
        element, [] {}, 100);
    ui.world.Step();
    // Finger 0 drags the list, finger 1 the stick, finger 2 holds the button.
    Play(ui.world,
         {{0, 0, 99, {200, 300}, {0, 10}},
          {1, 0, 99, {700, 200}, {6, 0}},
          {2, 0, 99, {650, 750}, {0, 0}}},
         5);
    ASSERT_TRUE(list.scroll->dragging());
    ASSERT_TRUE(stick->dragging());
    ASSERT_TRUE(press->held());
    const float listAt = list.content->anchoredPosition().y;
    const Vector2 knobAt(stick->transform()->GetChild(0)->localPosition().x,
                         stick->transform()->GetChild(0)->localPosition().y);
    engine::PointerEventData other(engine::EventSystem::current());
    other.pointerId = 9;
    other.position = {100, 100};
    using engine::UIEventType;
    for (UIEventType type : {UIEventType::BeginDrag, UIEventType::Drag, UIEventType::EndDrag})
        engine::EventSystem::Send(list.list->sceneObject(), type, other);
    for (UIEventType type : {UIEventType::Drag, UIEventType::PointerUp})
        engine::EventSystem::Send(stick->sceneObject(), type, other);
    for (UIEventType type : {UIEventType::PointerUp, UIEventType::Drop})
        engine::EventSystem::Send(element->sceneObject(), type, other);
    EXPECT_TRUE(list.scroll->dragging());
    EXPECT_FLOAT_EQ(list.content->anchoredPosition().y, listAt);
    EXPECT_TRUE(stick->dragging());
    EXPECT_FLOAT_EQ(stick->transform()->GetChild(0)->localPosition().x, knobAt.x);
    EXPECT_FLOAT_EQ(stick->transform()->GetChild(0)->localPosition().y, knobAt.y);
    EXPECT_TRUE(press->held());
    for (int finger = 0; finger < 3; ++finger)
        Input::TouchUp(finger);
    ui.world.StepFrames(2);
    EXPECT_FALSE(list.scroll->dragging());
    EXPECT_FALSE(stick->dragging());
    EXPECT_FALSE(press->held());
}

}  // namespace
}  // namespace keel
