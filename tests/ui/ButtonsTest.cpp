// Press-and-hold, click guard, hover reveal, toggle followers, the invisible touch area, the
// visibility and activity listeners and the stretched bar, driven through pointer events where
// a player would drive them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "UiKit.h"
#include "engine/Time.h"
#include "engine/camera/Camera.h"
#include "engine/camera/Renderer.h"
#include "engine/tween/Tweener.h"
#include "engine/ui/Button.h"
#include "engine/ui/PointerEventTrigger.h"
#include "engine/ui/Toggle.h"
#include "ui/BtnClickEvent.h"
#include "ui/BtnPress.h"
#include "ui/ListenVisable.h"
#include "ui/NoOverdrawImage.h"
#include "ui/OnHoldEvent.h"
#include "ui/RootMark.h"
#include "ui/SceneObjectActiveListener.h"
#include "ui/ToggleChange.h"
#include "util/UtilsExtend.h"

namespace keel {
namespace {

using engine::Input;
using engine::RectTransform;
using engine::SceneObject;
using engine::UIEventType;
using engine::Vector2;
using engine::Vector3;

// A 200 x 100 element with an image at (400, 400)-(600, 500).
class Buttons : public ::testing::Test {
protected:
    RectTransform* Element(const std::string& name = "Button") {
        RectTransform* rect =
            uitest::Element(name, ui.canvas, {0, 0}, {0, 0}, {0, 0}, {400, 400}, {200, 100});
        rect->sceneObject()->AddComponent<engine::Image>();
        return rect;
    }
    // Near the element's corner, clear of the other elements the tests make.
    void Tap(float dt = engine::test::World::kFrame) {
        // Press and release get a frame each so that both are processed in turn. A tap takes three
        // frames: with dt 0.01 that is 0.03 s.
        Input::TouchDown(0, {410, 410});
        ui.world.Step(dt);
        Input::TouchUp(0);
        ui.world.Step(dt);
        ui.world.Step(dt);  // the ended touch is gone
    }
    // Whole milliseconds, so a step shorter than one can leave the value unchanged.
    int64_t Now() const { return UtilsExtend::CurTimeOfMills(); }

    // gtest builds a new fixture for each test, so no canvas, element or clock state is meant to
    // pass from one test to the next.
    uitest::UiWorld ui;
};

TEST_F(Buttons, PressHeldForASecondRepeatsEveryGap) {
    RectTransform* element = Element();
    std::vector<int64_t> presses;
    int ups = 0, downs = 0;
    BtnPress* press = UtilsExtend::OnPress(
        element, [&] { presses.push_back(Now()); }, 300);
    // The second call must replace the first callback, not add to it. With both kept, each repeat
    // would record two times and the count of four below would fail.
    EXPECT_EQ(UtilsExtend::OnPress(
                  element, [&] { presses.push_back(Now()); }, 300),
              press)
        << "one component per element";
    press->OnPreeDown([&] { ++downs; });
    press->OnPressCancel([&] { ++ups; });
    ui.world.Step();

    uitest::Finger finger(ui.world);
    finger.Down({500, 450});
    // Down has already run the press's frame, so this time is not earlier than the first repeat,
    // and the difference checked below is 0 or less.
    const int64_t pressedAt = Now();
    EXPECT_EQ(downs, 1);
    ASSERT_TRUE(press->held());
    // The two flags work in opposite ways: one good frame is enough to set punched, while a single
    // bad frame clears settled.
    bool punched = false, settled = true;
    finger.Hold(59, [&] {
        // Each repeat punches the scale for half the gap (0.15 s), then restores it.
        const int64_t since = Now() - presses.back();
        // The punch ends at 150 ms. Frames between 100 and 200 ms are left unchecked, so the test
        // does not depend on the exact frame where it ends. presses.back() is valid because the
        // first repeat came with Down.
        if (since < 100 && engine::Tweens::ActiveCount() > 0) punched = true;
        if (since > 200 && since < 300 && engine::Tweens::ActiveCount() != 0) settled = false;
    });
    ASSERT_EQ(presses.size(), 4u) << "about 0, 300+, 600+ and 900+ ms";
    EXPECT_LE(presses[0] - pressedAt, 0) << "the first repeat comes with the press's frame";
    for (size_t i = 1; i < presses.size(); ++i) {
        // The gap must be exceeded, not just reached: a frame at exactly 300 ms would not repeat
        // yet.
        EXPECT_GT(presses[i] - presses[i - 1], 300);
        EXPECT_LE(presses[i] - presses[i - 1], 300 + 17) << "at the first frame past the gap";
    }
    EXPECT_TRUE(punched);
    EXPECT_TRUE(settled);
    finger.Up();
    EXPECT_EQ(ups, 1);
    EXPECT_FALSE(press->held());
    // Thirty frames are about half a second, longer than the gap of 300 ms, so a hold that was
    // still running would add a press. They also give the last punch time to finish.
    ui.world.StepFrames(30);
    EXPECT_EQ(presses.size(), 4u);
    EXPECT_EQ(element->localScale(), Vector3::one) << "the last punch restored the scale";
}

// A hold button's callbacks may destroy the button, its canvas or the hold component itself,
// and a game may remove the hold component from a button it keeps: nothing runs on the
// destroyed parts afterwards.
TEST_F(Buttons, PressCallbacksThatDestroyTheButton) {
    struct Case {
        const char* what;
        const char* when;  // "down", "press" or "up"
        bool canvas;       // the whole canvas instead of the button's object
    };
    const Case cases[] = {
        {"button in its down", "down", false},   {"button in its repeat", "press", false},
        {"button in its up", "up", false},       {"canvas in its down", "down", true},
        {"canvas in its repeat", "press", true}, {"canvas in its up", "up", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own canvas because some cases destroy it, while ui.canvas is still
        // needed after the loop. Sorting order 1 puts the layer in front, and the raycaster lets
        // the pointer find the button.
        SceneObject* layer = SceneObject::CreateUI("Layer");
        layer->AddComponent<engine::Canvas>()->SetSortingOrder(1);
        layer->AddComponent<engine::UIRaycaster>();
        RectTransform* canvas = layer->rectTransform();
        RectTransform* element =
            uitest::Element("Button", canvas, {0, 0}, {0, 0}, {0, 0}, {400, 400}, {200, 100});
        element->sceneObject()->AddComponent<engine::Image>();
        SceneObject* victim = c.canvas ? canvas->sceneObject() : element->sceneObject();
        int calls = 0;
        // The returned callback outlives this call, so it copies victim and now. calls and c are
        // held by reference, which is fine because both last until the end of the loop body.
        auto kill = [&, victim](const char* now) {
            return [&calls, victim, now, &c] {
                ++calls;
                // The destruction happens inside the callback, while the hold component that
                // called it is still running. That component must not touch its own members or the
                // element once the callback returns.
                if (std::string(now) == c.when) engine::DestroyImmediate(victim);
            };
        };
        BtnPress* press = UtilsExtend::OnPress(element, kill("press"), 100);
        press->OnPreeDown(kill("down"));
        press->OnPressCancel(kill("up"));
        ui.world.Step();
        uitest::Finger finger(ui.world);
        finger.Down({500, 450});
        // Twenty frames are about 330 ms, enough for several gaps of 100 ms. Holding and releasing
        // go on after the victim is gone, so late repeats and the release are covered too.
        finger.Hold(20);
        finger.Up();
        ui.world.StepFrames(20);
        // The number of calls depends on when the victim dies, so this shows only that callbacks
        // ran. The rest of the check is getting through the frames after the destruction.
        EXPECT_GT(calls, 0);
    }

    // The hold and hover components removed from a button that stays.
    RectTransform* element = Element();
    int presses = 0;
    BtnPress* press = UtilsExtend::OnPress(
        element, [&] { ++presses; }, 100);
    auto* hover = element->sceneObject()->AddComponent<OnHoldEvent>();
    // The tip is one unit big at the origin, well away from the press at (500, 450), so it cannot
    // cover the button.
    RectTransform* tip = uitest::Element("Tip", ui.canvas, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 1});
    hover->activeObj = tip->sceneObject();
    ui.world.Step();
    // Only the components go. The element and its image stay and can still be hit, so pointer
    // events keep arriving where the two components used to listen.
    engine::DestroyImmediate(press);
    engine::DestroyImmediate(hover);
    tip->sceneObject()->SetActive(false);
    uitest::Finger finger(ui.world);
    finger.Down({500, 450});
    finger.Hold(20);
    finger.Up();
    EXPECT_EQ(presses, 0);
    EXPECT_FALSE(tip->sceneObject()->activeSelf());
}

TEST_F(Buttons, PressWithNoGapRepeatsEveryFrameTheClockMoves) {
    RectTransform* element = Element();
    int presses = 0;
    UtilsExtend::OnPress(
        element, [&] { ++presses; }, 0);
    Input::TouchDown(0, {500, 450});
    ui.world.Step();
    ASSERT_EQ(presses, 1);
    // One press came with the first frame and nine more frames each move the clock, which makes
    // ten.
    ui.world.StepFrames(9);
    EXPECT_EQ(presses, 10);
    // 0.4 ms leaves the whole-millisecond clock where it was. The time since the last repeat is
    // then 0, which does not exceed a gap of 0, so no press is added.
    ui.world.Step(0.0004f);  // the millisecond clock did not move
    EXPECT_EQ(presses, 10);
    Input::TouchUp(0);
    ui.world.Step();
}

TEST_F(Buttons, HoldEndsWithoutUpOnDropPressOffAndReset) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing; what they
        // need comes in as arguments.
        void (*end)(BtnPress*, SceneObject*);
    };
    const Case cases[] = {
        {"drop",
         [](BtnPress*, SceneObject* obj) {
             // The drop is sent to the element directly, without a real drag. Its pointer id must
             // match the touch 0 that started the hold.
             auto* system = engine::EventSystem::current();
             engine::PointerEventData data(system);
             data.pointerId = 0;  // the finger that holds it
             engine::EventSystem::Send(obj, UIEventType::Drop, data);
         }},
        {"PressOff", [](BtnPress* p, SceneObject*) { p->PressOff(); }},
        {"ResetEvent", [](BtnPress* p, SceneObject*) { p->ResetEvent(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RectTransform* element = Element();
        int presses = 0, ups = 0;
        BtnPress* press = UtilsExtend::OnPress(
            element, [&] { ++presses; }, 100);
        press->OnPressCancel([&] { ++ups; });
        // Another binding on the element, which ResetEvent drops.
        UtilsExtend::OnEvent(element, UIEventType::PointerClick, [](engine::UIEventData&) {});
        Input::TouchDown(0, {500, 450});
        ui.world.Step();
        ASSERT_TRUE(press->held());
        c.end(press, element->sceneObject());
        EXPECT_FALSE(press->held());
        // The first repeat came with the press's frame, so the count is already above 0 and has to
        // be compared with this snapshot.
        const int before = presses;
        // About 330 ms pass here, so a hold still alive with its gap of 100 ms would repeat and
        // change the count.
        ui.world.StepFrames(20);
        EXPECT_EQ(presses, before) << "no repeats once the hold ended";
        Input::TouchUp(0);
        ui.world.StepFrames(2);
        // Ending the hold early did not call up, and the later release still does, even though the
        // button is no longer held.
        EXPECT_EQ(ups, 1) << "only the finger's release calls up";
        if (std::string(c.name) == "ResetEvent") {
            const auto& entries =
                element->sceneObject()->GetComponent<engine::PointerEventTrigger>()->entries();
            // ASSERT protects the indexing below. Three entries mean that the PointerClick binding
            // is gone and the component's own bindings are there once each, not doubled by the
            // rebinding.
            ASSERT_EQ(entries.size(), 3u);
            EXPECT_EQ(entries[0].eventType, UIEventType::PointerDown);
            EXPECT_EQ(entries[1].eventType, UIEventType::PointerUp);
            EXPECT_EQ(entries[2].eventType, UIEventType::Drop);
            Input::TouchDown(0, {500, 450});
            ui.world.Step();
            EXPECT_TRUE(press->held()) << "the press is bound again";
            Input::TouchUp(0);
            ui.world.StepFrames(2);
        }
        // The next case puts its element on the same rectangle, so the old one has to go or it
        // could take the touch.
        engine::DestroyImmediate(element->sceneObject());
    }
}

TEST_F(Buttons, ClickGuardTakesOneClickPerFeedback) {
    for (bool open : {true, false}) {
        SCOPED_TRACE(open);
        RectTransform* element = Element();
        SceneObject* panel = SceneObject::CreateUI("Panel", ui.canvas);
        // The panel starts in the state opposite to the one the guard should set, so the change
        // can be seen in both directions.
        panel->SetActive(!open);
        int clicks = 0;
        element->sceneObject()->AddComponent<engine::Button>()->onClick().Add([&] { ++clicks; });
        auto* guard = element->sceneObject()->AddComponent<BtnClickEvent>();
        guard->Object = {panel};
        guard->ClickOpen = open;
        // Two taps within 0.05 s: frames of 0.01 s.
        Tap(0.01f);
        // Each tap clicks on its second frame, so the clicks fall at 0.02 and 0.05 s. The second
        // comes 0.03 s after the first, while the feedback still runs, and is swallowed before it
        // reaches the button's own listener.
        Tap(0.01f);
        EXPECT_EQ(clicks, 1);
        EXPECT_EQ(panel->activeSelf(), !open) << "not before the feedback ends";
        // The checks above ran 0.04 s after the first click, and these frames bring it to 0.07 s.
        // The feedback must end between the two.
        ui.world.StepFrames(3, 0.01f);
        EXPECT_EQ(panel->activeSelf(), open);
        EXPECT_EQ(element->localScale(), Vector3::one);
        Tap(0.01f);
        EXPECT_EQ(clicks, 2) << "ready again after the feedback";
        // Lets the feedback of the last click finish before its element and panel are destroyed.
        ui.world.StepFrames(10, 0.01f);
        engine::DestroyImmediate(element->sceneObject());
        engine::DestroyImmediate(panel);
    }
}

TEST_F(Buttons, HoverRevealFollowsThePointer) {
    RectTransform* element = Element();
    auto* hold = element->sceneObject()->AddComponent<OnHoldEvent>();
    ui.world.Step();
    Input::MoveMouse({500, 450});  // no target yet: nothing happens
    ui.world.Step();
    // The pointer has to leave first: the reveal comes on entering, and a move within the element
    // would not enter it again.
    Input::MoveMouse({10, 10});
    ui.world.Step();
    SceneObject* tip = SceneObject::CreateUI("Tip", ui.canvas);
    tip->SetActive(false);
    // The target is set long after the component was added, so it must be looked up when the
    // pointer event comes.
    hold->activeObj = tip;
    Input::MoveMouse({500, 450});
    ui.world.Step();
    EXPECT_TRUE(tip->activeSelf());
    Input::MoveMouse({10, 10});
    ui.world.Step();
    EXPECT_FALSE(tip->activeSelf());
    // activeObj is left pointing at the destroyed tip on purpose, to see what the next hover does
    // with it.
    engine::DestroyImmediate(tip);
    Input::MoveMouse({500, 450});
    ui.world.Step();  // a destroyed target is skipped
}

TEST_F(Buttons, ToggleFollowersShowAndRecolour) {
    RectTransform* element = Element("Toggle");
    SceneObject* toggleObject = element->sceneObject();
    toggleObject->AddComponent<engine::Toggle>();
    SceneObject* one = SceneObject::CreateUI("One", ui.canvas);
    SceneObject* two = SceneObject::CreateUI("Two", ui.canvas);
    one->SetActive(false);
    two->SetActive(false);
    auto* single = toggleObject->AddComponent<ToggleChange_BottomUI>();
    single->Object = one;
    auto* many = toggleObject->AddComponent<ToggleChange_BottomUIs>();
    // one is followed by both components. They set it to the same state, so their order does not
    // matter.
    many->Objects = {one, two};
    auto* graphic = SceneObject::CreateUI("Icon", ui.canvas)->AddComponent<engine::Image>();
    auto* colours = toggleObject->AddComponent<ToggleColorChange>();
    colours->on = engine::Color::green;
    colours->off = engine::Color::red;
    colours->gs = {graphic};
    auto* label = SceneObject::CreateUI("Label", ui.canvas)->AddComponent<engine::Text>();
    auto* textColour = toggleObject->AddComponent<ToggleTextChange>();
    textColour->on = engine::Color::blue;
    textColour->off = engine::Color::black;
    textColour->text = label;

    // The toggle starts off, so the first tap turns it on and the second turns it off again.
    Tap();
    EXPECT_TRUE(one->activeSelf());
    EXPECT_TRUE(two->activeSelf());
    EXPECT_EQ(graphic->color(), engine::Color::green);
    EXPECT_EQ(label->color(), engine::Color::blue);
    Tap();
    EXPECT_FALSE(one->activeSelf());
    EXPECT_FALSE(two->activeSelf());
    EXPECT_EQ(graphic->color(), engine::Color::red);
    EXPECT_EQ(label->color(), engine::Color::black);
    // The toggle is off by now, so green shows that the colour follows the argument and not the
    // toggle's state.
    colours->Notify(true);
    EXPECT_EQ(graphic->color(), engine::Color::green);
}

TEST_F(Buttons, InvisibleTouchAreaTakesThePointerAndDrawsNothing) {
    // Built without the fixture's Element, which would add an ordinary image that could take the
    // click in place of the graphic under test.
    RectTransform* area =
        uitest::Element("Area", ui.canvas, {0, 0}, {0, 0}, {0, 0}, {400, 400}, {200, 100});
    auto* graphic = area->sceneObject()->AddComponent<NoOverdrawImage>();
    int clicks = 0;
    UtilsExtend::OnEvent(area, UIEventType::PointerClick, [&](engine::UIEventData&) { ++clicks; });
    Tap();
    EXPECT_EQ(clicks, 1);
    graphic->SetVerticesDirty();
    // The frames of the tap have run by now, so the count covers them as well as the explicit
    // request to rebuild.
    EXPECT_EQ(graphic->rebuildCount(), 0);
}

// A renderer one unit big whose visibility the camera decides.
struct Box : engine::Renderer {
    // The second value is half the size: 0.5 each way makes one unit. The centre is read from the
    // transform on each call, so moving the object moves what the camera tests.
    engine::Bounds bounds() const override {
        return {transform()->position(), Vector3(0.5f, 0.5f, 0.5f)};
    }
};

TEST_F(Buttons, VisibilityListenerReportsEnteringAndLeavingTheView) {
    SceneObject* cameraObject = SceneObject::Create("Camera");
    cameraObject->SetTag("MainCamera");
    cameraObject->AddComponent<engine::Camera>();
    SceneObject* thing = SceneObject::Create("Thing");
    thing->transform()->SetPosition({0, 0, 10});
    thing->AddComponent<Box>();
    std::vector<std::string> seen;
    auto* listener = thing->AddComponent<ListenVisable>();
    listener->onVisable = [&] { seen.push_back("visible"); };
    // The first frame in view counts as entering, although the object was never out of view
    // before.
    ui.world.Step();
    thing->transform()->SetPosition({0, 0, -10});  // behind the camera
    ui.world.Step();
    listener->onVisable = nullptr;
    thing->transform()->SetPosition({0, 0, 10});
    ui.world.Step();  // unset callbacks are skipped
    // The view changes four times in all. The second change found no onInvisable and the third
    // found onVisable cleared, so just the first and the last are recorded.
    listener->onInvisable = [&] { seen.push_back("invisible"); };
    thing->transform()->SetPosition({0, 0, -10});
    ui.world.Step();
    EXPECT_EQ(seen, (std::vector<std::string>{"visible", "invisible"}));
}

TEST_F(Buttons, ActivityListenerReportsChangesOnly) {
    SceneObject* object = SceneObject::Create("Panel");
    std::vector<bool> reports;
    _SceneObjectActiveListener::ListenActiveEvent(object, [&](bool on) { reports.push_back(on); });
    EXPECT_TRUE(reports.empty()) << "the present state is not reported";
    // No frame is stepped in this test, so the reports have to come from within SetActive itself.
    object->SetActive(false);
    object->SetActive(true);
    EXPECT_EQ(reports, (std::vector<bool>{false, true}));
    std::vector<bool> second;
    // This overload takes the transform but must find the listener already on its object. The new
    // callback takes the place of the old one, so the next change reaches second alone.
    auto* listener = _SceneObjectActiveListener::ListenActiveEvent(
        object->transform(), [&](bool on) { second.push_back(on); });
    EXPECT_EQ(object->GetComponents<SceneObjectActiveListener>().size(), 1u);
    EXPECT_EQ(listener, object->GetComponent<SceneObjectActiveListener>());
    object->SetActive(false);
    EXPECT_EQ(reports.size(), 2u) << "replaced, not added";
    EXPECT_EQ(second, (std::vector<bool>{false}));
}

TEST_F(Buttons, BarStretchesBetweenTwoPoints) {
    RectTransform* bar = uitest::Element("Bar", ui.canvas, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f},
                                         {0, 0}, {10, 20});
    RectTransform* tip =
        uitest::Element("Tip", bar, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {5, 5});
    auto* mark = bar->sceneObject()->AddComponent<RootMark>();
    mark->SetStartPoint({0, 0});
    mark->SetEndPoint({3, 4});
    mark->FlashPosition();
    // The points are 5 apart (3, 4, 5 triangle) and the width becomes 500, so one unit of distance
    // is 100 of width. The height of 20 is kept, and the bar sits at the midpoint (1.5, 2).
    EXPECT_EQ(bar->rect().size(), Vector2(500, 20));
    EXPECT_EQ(bar->localPosition(), Vector3(1.5f, 2, 0));
    char angle[32], child[32];
    std::snprintf(angle, sizeof angle, "%.2f", static_cast<double>(bar->localEulerAngles().z));
    float childAngle = tip->localEulerAngles().z;
    // Euler angles may come back in the range 0 to 360, where -53.13 reads as 306.87. Taking 360
    // off gives the signed angle.
    if (childAngle > 180) childAngle -= 360;
    std::snprintf(child, sizeof child, "%.2f", static_cast<double>(childAngle));
    // atan2(4, 3) is 53.13 degrees. The child turns by the same amount the other way, which keeps
    // it upright while the bar is tilted. Two decimals hide float rounding.
    EXPECT_STREQ(angle, "53.13");
    EXPECT_STREQ(child, "-53.13");
}

}  // namespace
}  // namespace keel
