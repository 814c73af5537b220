// Pointer events: what a press, a drag and a release over overlapping canvases send, to which
// objects and in which order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>

#include "engine/Log.h"
#include "engine/SceneManager.h"
#include "engine/camera/Camera.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "support/UIFixture.h"

namespace keel::engine {
namespace {

using uitest::UIScene;
using Log = std::vector<std::string>;

// Canvas "back" (order 0) holds "panel" (0,0 400x400) and "target" (500,0 200x200); canvas
// "front" (order 1) holds "card" (100,100 200x200) over the panel.
struct TwoCanvases : UIScene {
    TwoCanvases() {
        back = AddCanvas("back", 0);
        front = AddCanvas("front", 1);
        panel = AddBox("panel", back, {0, 0}, {400, 400});
        target = AddBox("target", back, {500, 0}, {200, 200});
        card = AddBox("card", front, {100, 100}, {200, 200});
        // Each recorder writes the event and the object's name into the shared log, which makes
        // the order across objects testable. Take returns that log and empties it, so each check
        // sees what happened since the last one.
        RecordPointer(panel);
        RecordPointer(target);
        RecordPointer(card);
    }
    Canvas* back;
    Canvas* front;
    SceneObject* panel;
    SceneObject* target;
    SceneObject* card;
};

TEST(PointerRouting, PressDragReleaseAcrossCanvases) {
    TwoCanvases s;
    s.Down({150, 150});
    EXPECT_EQ(s.Take(), (Log{"enter card", "down card", "init card"}))
        << "the front canvas takes the press over the panel";
    s.Move({155, 150});
    EXPECT_EQ(s.Take(), Log{}) << "5 pixels: no drag yet";
    // Now 20 pixels from the press, which starts the drag; begin and the first drag come in the
    // same frame. Other tests here narrow the threshold: 9 pixels is still a click, 15 is a drag.
    s.Move({170, 150});
    EXPECT_EQ(s.Take(), (Log{"begin card", "drag card"}));
    // What lies under the pointer and what is dragged are tracked apart: the target is entered,
    // while the card keeps receiving the drag. Hover changes are sent before the drag of that
    // frame.
    s.Move({550, 50});
    EXPECT_EQ(s.Take(), (Log{"exit card", "enter target", "drag card"}));
    s.Up();
    EXPECT_EQ(s.Take(), (Log{"up card", "end card", "drop target", "exit target"}))
        << "no click: released away from the card; the drop goes where it was released";
}

// Pointer events come right after input is latched: before the fixed steps and the per-frame
// hooks of the same frame.
class FrameProbe : public Component {
public:
    // The log is borrowed, not owned, so it has to outlive the frames in which this component
    // runs.
    explicit FrameProbe(std::vector<std::string>* log) : out(log) {}
    void FixedUpdate() override { out->push_back("fixed"); }
    void Update() override { out->push_back("update"); }
    void LateUpdate() override { out->push_back("late"); }

private:
    std::vector<std::string>* out;
};

TEST(PointerRouting, EventsComeBeforeTheFrameHooks) {
    TwoCanvases s;
    s.world.Step();
    s.front->sceneObject()->AddComponent<FrameProbe>(&s.log);
    // The probe's own hooks fill the log in this frame, so the Take below throws those lines away
    // before the frame under test.
    s.world.Step(0.02f);
    s.Take();
    // The touch is set directly instead of through Down, so the test chooses the length of the
    // frame that routes it. At 0.02 s exactly one fixed step falls into that frame, as the single
    // "fixed" shows.
    Input::TouchDown(0, {150, 150});
    s.world.Step(0.02f);
    EXPECT_EQ(s.Take(), (Log{"enter card", "down card", "init card", "fixed", "update", "late"}));
}

TEST(PointerRouting, ClickOnlyOnTheObjectPressed) {
    TwoCanvases s;
    s.Down({150, 150});
    s.Up();
    EXPECT_EQ(s.Take(),
              (Log{"enter card", "down card", "init card", "up card", "click card", "exit card"}));

    s.Down({50, 50});  // the panel, beside the card
    // Fifteen pixels start the drag while the pointer is still over the panel, so the later move
    // onto the card belongs to a drag that already has its owner.
    s.Move({65, 50});
    s.Move({150, 150});
    s.Up();
    EXPECT_EQ(s.Take(), (Log{"enter panel", "down panel", "init panel", "begin panel", "drag panel",
                             "exit panel", "enter card", "drag panel", "up panel", "end panel",
                             "drop card", "exit card"}))
        << "the press stays with the panel: no click on the card it ends over";
}

TEST(PointerRouting, AMovementBelowTheThresholdStillClicks) {
    TwoCanvases s;
    s.Down({150, 150});
    // Nine pixels from the press stays below the drag threshold, so neither a begin nor a drag is
    // logged and the release still counts as a click.
    s.Move({159, 150});
    s.Up();
    EXPECT_EQ(s.Take(),
              (Log{"enter card", "down card", "init card", "up card", "click card", "exit card"}));
}

TEST(PointerRouting, GroupWithRayCastsOffLetsThePointerThrough) {
    TwoCanvases s;
    // The group sits on the front canvas itself and so covers the card inside it. The press then
    // falls through to the panel behind, which gets the complete click sequence as if the card
    // were not there.
    auto* group = s.front->sceneObject()->AddComponent<CanvasGroup>();
    group->SetBlocksRaycasts(false);
    s.Down({150, 150});
    s.Up();
    EXPECT_EQ(s.Take(), (Log{"enter panel", "down panel", "init panel", "up panel", "click panel",
                             "exit panel"}));

    // The change applies to the very next press; no frame is stepped in between.
    group->SetBlocksRaycasts(true);
    s.Down({150, 150});
    EXPECT_EQ(s.Take(), (Log{"enter card", "down card", "init card"}));
}

TEST(PointerRouting, EventsGoToTheNearestHandlerUpTheHierarchy) {
    UIScene s;
    Canvas* canvas = s.AddCanvas("c");
    SceneObject* row = s.AddBox("row", canvas, {0, 0}, {300, 100});
    SceneObject* label = s.AddBox("label", row, {10, 10}, {50, 50});
    SceneObject* icon = s.AddBox("icon", label, {0, 0}, {20, 20});
    // The icon that is hit records nothing itself. The search for a handler walks up separately
    // for each event type, so enter stops at the label while click goes on to the row.
    s.Record(row, {UIEventType::PointerClick});
    s.Record(label, {UIEventType::PointerEnter, UIEventType::PointerExit});
    s.Down({15, 15});  // the icon
    s.Up();
    EXPECT_EQ(s.Take(), (Log{"enter label", "click row", "exit label"}))
        << "each type goes to its own nearest handler; without a down handler the click "
           "handler takes the press";
    // The object kept as the last press is the one that took it, the row, and not the icon that
    // was hit.
    EXPECT_EQ(s.events->pointerData().lastPress.get(), row);
    (void)icon;
}

// Hover covers the hit object and its ancestors. Going from the panel to a child leaves the panel
// entered, so returning from the tip gives "exit tip" without a second "enter panel". The panel
// gets its exit only when the pointer leaves the whole branch.
TEST(PointerRouting, MovingOntoAChildKeepsTheParentEntered) {
    UIScene s;
    Canvas* canvas = s.AddCanvas("c");
    SceneObject* panel = s.AddBox("panel", canvas, {0, 0}, {300, 300});
    SceneObject* icon = s.AddBox("icon", panel, {100, 100}, {50, 50});
    SceneObject* tip = s.AddBox("tip", panel, {200, 200}, {50, 50});
    s.Record(panel, {UIEventType::PointerEnter, UIEventType::PointerExit});
    s.Record(tip, {UIEventType::PointerEnter, UIEventType::PointerExit});
    Input::MoveMouse({10, 10});
    s.world.Step();
    Input::MoveMouse({110, 110});  // the icon, which handles neither
    s.world.Step();
    Input::MoveMouse({210, 210});  // the tip, which handles both
    s.world.Step();
    Input::MoveMouse({10, 10});
    s.world.Step();
    Input::MoveMouse({900, 600});
    s.world.Step();
    EXPECT_EQ(s.Take(), (Log{"enter panel", "enter tip", "exit tip", "exit panel"}));
    (void)icon;
}

TEST(PointerRouting, DragOverAnItemBoundToClicksGoesToTheParent) {
    UIScene s;
    Canvas* canvas = s.AddCanvas("c");
    SceneObject* list = s.AddBox("list", canvas, {0, 0}, {300, 300});
    SceneObject* item = s.AddBox("item", list, {0, 0}, {300, 50});
    s.Record(list, {UIEventType::InitializePotentialDrag, UIEventType::BeginDrag, UIEventType::Drag,
                    UIEventType::EndDrag});
    s.Record(item, {UIEventType::PointerDown, UIEventType::PointerUp, UIEventType::PointerClick});
    // A clickable item inside a scrolling list: the press belongs to the item and the drag to the
    // list. When the drag begins, the two owners differ, so the item is released right after
    // "begin list" and before the first drag. The later release brings only the end of the drag.
    s.Down({10, 10});
    s.Move({10, 40});
    s.Up();
    EXPECT_EQ(s.Take(),
              (Log{"down item", "init list", "begin list", "up item", "drag list", "end list"}))
        << "the drag takes the press away from the item: it gets its up at once, no click";
}

TEST(PointerRouting, AnObjectHandlingOnlyUpAndDragStillGetsItsUp) {
    UIScene s;
    SceneObject* stick = s.AddBox("stick", s.AddCanvas("c"), {0, 0}, {200, 200});
    // With neither a down nor a click handler, the object with the up handler becomes the pressed
    // one. Here the pressed and the dragged object are the same, so starting the drag does not
    // release it early: "up stick" follows the drag. The second press checks the same without a
    // drag.
    s.Record(stick, {UIEventType::BeginDrag, UIEventType::Drag, UIEventType::PointerUp});
    s.Down({100, 100});
    s.Move({130, 100});
    s.Up();
    s.Down({100, 100});
    s.Up();
    EXPECT_EQ(s.Take(), (Log{"begin stick", "drag stick", "up stick", "up stick"}))
        << "the press falls to the up handler: a fixed joystick hears the release";
}

TEST(PointerRouting, MouseHoverAndButton) {
    TwoCanvases s;
    // A mouse hovers without a button held, so moving alone enters and exits. On a change of
    // object the old one is exited before the new one is entered.
    Input::MoveMouse({150, 150});
    s.world.Step();
    Input::MoveMouse({50, 50});
    s.world.Step();
    EXPECT_EQ(s.Take(), (Log{"enter card", "exit card", "enter panel"}));
    Input::PressMouseButton(0);
    s.world.Step();
    Input::ReleaseMouseButton(0);
    s.world.Step();
    // The extra frame would show an exit if the pointer vanished with the button, as it does when
    // a finger lifts.
    s.world.Step();
    EXPECT_EQ(s.Take(), (Log{"down panel", "init panel", "up panel", "click panel"}))
        << "the mouse keeps hovering after its release";
    Input::MoveMouse({900, 600});
    s.world.Step();
    EXPECT_EQ(s.Take(), Log{"exit panel"});
}

TEST(PointerRouting, ScrollWheelGoesToTheElementUnderTheMouse) {
    TwoCanvases s;
    Input::MoveMouse({550, 50});
    // The position and the wheel are set for the same frame: the object is entered first and then
    // scrolled. The second step shows that the wheel amount is used up and not sent again.
    Input::ScrollMouse({0, 2});
    s.world.Step();
    s.world.Step();
    EXPECT_EQ(s.Take(), (Log{"enter target", "scroll target"})) << "once: the wheel moved once";
}

// The panel covers (0, 0), so a resting mouse counted as a pointer would add "enter panel" before
// or after the tap. The frames on both sides of the tap leave room for that event to appear.
TEST(PointerRouting, TheRestingMouseIsNoPointerOnATouchScreen) {
    TwoCanvases s;
    s.world.StepFrames(3);  // the mouse rests at (0, 0), over the panel
    s.Down({150, 150});
    s.Up();
    s.world.StepFrames(3);
    EXPECT_EQ(s.Take(),
              (Log{"enter card", "down card", "init card", "up card", "click card", "exit card"}));
}

TEST(PointerRouting, NothingIsSentWithoutAnEventSystem) {
    TwoCanvases s;
    // This destroys the object that s.events points into, so s.events must not be used from here
    // on.
    DestroyImmediate(s.events->sceneObject());
    s.Down({150, 150});
    s.Up();
    EXPECT_EQ(s.Take(), Log{});
    EXPECT_EQ(EventSystem::current(), nullptr);
}

TEST(PointerRouting, ACallbackMayDestroyItsObject) {
    TwoCanvases s;
    // This reference and s.card are valid until the press below, whose handler destroys both. The
    // handler therefore takes its own copy of the card pointer.
    auto& entries = s.card->GetComponent<PointerEventTrigger>()->entries();
    PointerEventTrigger::Entry killer;
    killer.eventType = UIEventType::PointerDown;
    SceneObject* card = s.card;
    killer.callbacks.push_back([card](UIEventData&) { DestroyImmediate(card); });
    killer.callbacks.push_back([&s](UIEventData&) { s.log.push_back("after destroy"); });
    // Placed first so that it runs before the recording entry: "down card" is missing from the log
    // because the trigger died before its turn came. The card gets no exit either.
    entries.insert(entries.begin(), std::move(killer));
    s.Down({150, 150});
    // The panel is entered by the move but was not pressed, so lifting the finger over it brings
    // an exit and no up or click.
    s.Move({200, 200});
    s.Up();
    EXPECT_EQ(s.Take(), (Log{"enter card", "enter panel", "exit panel"}))
        << "the destroyed card's other callbacks are not run; the panel now lies under the "
           "pointer";
}

// The event system is destroyed from inside each listed event in turn. The fixed sequence of
// press, drag, move to the target and release reaches all eight types, so each handler gets to
// fire within one run.
TEST(PointerRouting, ACallbackMayDestroyTheEventSystem) {
    for (UIEventType when :
         {UIEventType::PointerEnter, UIEventType::PointerDown, UIEventType::InitializePotentialDrag,
          UIEventType::BeginDrag, UIEventType::Drag, UIEventType::PointerUp, UIEventType::Drop,
          UIEventType::PointerExit}) {
        TwoCanvases s;
        SceneObject* system = s.events->sceneObject();
        PointerEventTrigger::Entry killer;
        killer.eventType = when;
        // The handler goes on using its event data after the system is gone. The data must
        // therefore outlive the system, and its pointer back to the system must read as null.
        killer.callbacks.push_back([system](UIEventData& d) {
            DestroyImmediate(system);
            d.Use();  // the data it was handed is still there
            EXPECT_EQ(d.eventSystem, nullptr);
        });
        // This second callback still runs, since its own object is alive, and it reads the
        // pointer's position from the same data. That is the difference from a handler that
        // destroys its own object.
        killer.callbacks.push_back([&s](UIEventData& d) {
            s.log.push_back(std::string("next handler, position ") +
                            std::to_string(static_cast<int>(d.pointer()->position.x)));
        });
        // A drop goes to the object under the release, so that handler belongs on the target; the
        // other types arrive at the card.
        SceneObject* at = when == UIEventType::Drop ? s.target : s.card;
        at->GetComponent<PointerEventTrigger>()->entries().push_back(std::move(killer));
        s.Down({150, 150});
        s.Move({170, 150});
        s.Move({550, 50});
        s.Up();
        EXPECT_EQ(EventSystem::current(), nullptr) << uitest::EventName(when);
        // Only survival matters up to here, so the mixed log is dropped before checking that a new
        // press brings nothing.
        s.Take();
        s.Down({150, 150});
        EXPECT_EQ(s.Take(), Log{}) << "no event system, no events";
    }
}

TEST(PointerRouting, AnExceptionInACallbackIsLoggedAndRoutingGoesOn) {
    TwoCanvases s;
    auto& entries = s.card->GetComponent<PointerEventTrigger>()->entries();
    PointerEventTrigger::Entry thrower;
    thrower.eventType = UIEventType::PointerDown;
    thrower.callbacks.push_back([](UIEventData&) { throw std::runtime_error("boom"); });
    // Inserted before the recording entry, so "down card" in the log proves that the entries after
    // the one that threw were still run.
    entries.insert(entries.begin(), std::move(thrower));
    s.Down({150, 150});
    s.Up();
    EXPECT_TRUE(s.world.log().Contains(LogLevel::Error, "boom"));
    EXPECT_EQ(s.Take(),
              (Log{"enter card", "down card", "init card", "up card", "click card", "exit card"}));
}

TEST(PointerRouting, ButtonsClickAndTakeTheSelection) {
    UIScene s;
    Canvas* canvas = s.AddCanvas("c");
    SceneObject* ok = s.AddBox("ok", canvas, {0, 0}, {100, 50});
    auto* button = ok->AddComponent<Button>();
    int clicks = 0;
    button->onClick().AddListener([&] { ++clicks; });
    s.Record(
        ok, {UIEventType::Select, UIEventType::Deselect, UIEventType::Submit, UIEventType::Cancel});
    // Pressing the button selects it, which is what the key events further down act on.
    s.Down({10, 10});
    s.Up();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(s.events->selectedObject(), ok);
    // Return stays down for two frames but gives one submit, since the press counts and not the
    // holding.
    Input::PressKey(KeyCode::Return);
    s.world.Step();
    s.world.Step();
    Input::ReleaseKey(KeyCode::Return);
    Input::PressKey(KeyCode::Escape);
    s.world.Step();
    Input::ReleaseKey(KeyCode::Escape);
    // A press on empty space clears the selection and sends the deselect.
    s.Down({600, 600});  // nothing there
    s.Up();
    EXPECT_EQ(s.events->selectedObject(), nullptr);
    EXPECT_EQ(s.Take(), (Log{"select ok", "submit ok", "cancel ok", "deselect ok"}))
        << "keys act on the selection once per press";
    button->SetInteractable(false);
    s.Down({10, 10});
    s.Up();
    // The count is also unchanged by the submit from the Return key above, so it is pointer clicks
    // alone that raised it.
    EXPECT_EQ(clicks, 1) << "not interactable";
}

TEST(PointerRouting, DoubleClickCountsClicksInARow) {
    TwoCanvases s;
    std::vector<int> counts;
    PointerEventTrigger::Entry entry;
    entry.eventType = UIEventType::PointerClick;
    // The count is read inside the callback, from the event's own pointer data, because it belongs
    // to the click being delivered.
    entry.callbacks.push_back([&](UIEventData& d) { counts.push_back(d.pointer()->clickCount); });
    s.card->GetComponent<PointerEventTrigger>()->entries().push_back(std::move(entry));
    s.Down({150, 150});
    s.Up();
    s.Down({150, 150});
    s.Up();
    // Half a second without a press breaks the row, so the third click counts as 1 again and not
    // as 3.
    s.world.Step(0.5f);
    s.Down({150, 150});
    s.Up();
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 1}));
}

// Each finger is its own pointer: two fingers press two objects at once, and lifting the first
// neither releases the second nor presses anything anew.
TEST(PointerRouting, EachFingerIsItsOwnPointer) {
    TwoCanvases s;
    std::vector<int> ids;
    PointerEventTrigger::Entry entry;
    entry.eventType = UIEventType::PointerDown;
    // Recorded on the target only. It must see id 2 although finger 1 was routed earlier in the
    // same frame.
    entry.callbacks.push_back([&](UIEventData& d) { ids.push_back(d.pointer()->pointerId); });
    s.target->GetComponent<PointerEventTrigger>()->entries().push_back(std::move(entry));
    Input::TouchDown(1, {150, 150});
    Input::TouchDown(2, {550, 50});
    s.world.Step();
    EXPECT_EQ(s.Take(), (Log{"enter card", "down card", "init card", "enter target", "down target",
                             "init target"}))
        << "both in one frame, in finger order";
    EXPECT_EQ(ids, std::vector<int>{2}) << "the handler sees the finger that concerns it";
    EXPECT_EQ(s.events->pointerCount(), 2);
    EXPECT_TRUE(s.events->IsPointerOverUI(2));
    EXPECT_FALSE(s.events->IsPointerOverUI(5)) << "no such pointer";
    // Finger 1 lifts while finger 2 rests on the target. Three frames run so that a repeated press
    // or a stray release for finger 2 would show up in the log.
    Input::TouchUp(1);
    s.world.StepFrames(3);
    EXPECT_EQ(s.Take(), (Log{"up card", "click card", "exit card"}))
        << "finger 2 stays where it was: no new press";
    // A move of 3 and 2 pixels is too short for a drag, so the release after it still clicks. Once
    // both fingers have lifted, no pointer remains.
    Input::TouchMove(2, {553, 52});  // below the drag threshold
    s.world.Step();
    Input::TouchUp(2);
    s.world.StepFrames(2);
    EXPECT_EQ(s.Take(), (Log{"up target", "click target", "exit target"}));
    EXPECT_EQ(s.events->pointerCount(), 0);
}

// A control pressed or dragged by one pointer takes no press or drag of another until it lifts
// (a finger resting on it still enters and exits); a drop from another finger does not reach it
// either.
TEST(PointerRouting, AHeldControlIgnoresOtherPointers) {
    TwoCanvases s;
    s.Down({150, 150}, 0);
    s.Take();
    s.Down({160, 160}, 1);
    // Far beyond the drag threshold but still inside the card, so finger 1 would both press and
    // drag it if finger 0 did not hold it. All it gets is the enter.
    s.Move({250, 250}, 1);
    EXPECT_EQ(s.Take(), Log{"enter card"}) << "finger 1 on the card finger 0 holds";
    s.Up(1);
    EXPECT_EQ(s.Take(), Log{"exit card"}) << "no up or click for finger 1's release";
    s.Move({170, 150}, 0);
    EXPECT_EQ(s.Take(), (Log{"begin card", "drag card"})) << "finger 0 still holds it";

    // Finger 2 drags the target and drops on the card that finger 0 drags.
    s.Down({550, 50}, 2);
    s.Move({580, 50}, 2);
    // Finger 2 ends up over the card with a drag of its own that began on the target. Releasing
    // there would normally send a drop to the card.
    s.Move({150, 150}, 2);
    s.Take();
    s.Up(2);
    EXPECT_EQ(s.Take(), (Log{"up target", "end target", "exit card"}))
        << "no drop on a card another finger drags";
    // Finger 0 lifts over the card it both pressed and dragged. The click is therefore still sent,
    // and the drop goes to the card itself. The order is up, click, end, drop, exit.
    s.Up(0);
    EXPECT_EQ(s.Take(), (Log{"up card", "click card", "end card", "drop card", "exit card"}));
}

// Ten fingers land in one frame and lift in one frame; ten more tap within one frame.
TEST(PointerRouting, TenFingersDownAndUpInOneFrame) {
    UIScene s;
    Canvas* canvas = s.AddCanvas("c");
    for (int i = 0; i < 10; ++i) {
        // The keys are 100 apart and 90 wide, so the touch at i * 100 + 40 lies inside key i and
        // touches no neighbour.
        SceneObject* key = s.AddBox("k" + std::to_string(i), canvas, {i * 100.0f, 0}, {90, 90});
        s.Record(key,
                 {UIEventType::PointerDown, UIEventType::PointerUp, UIEventType::PointerClick});
    }
    // Builds the expected log finger by finger: all events of k0 come first, then those of k1, and
    // so on. Fingers sharing a frame are routed one after the other, not one event type at a time.
    auto expect = [](std::initializer_list<const char*> kinds) {
        Log want;
        for (int i = 0; i < 10; ++i) {
            for (const char* kind : kinds)
                want.push_back(std::string(kind) + " k" + std::to_string(i));
        }
        return want;
    };
    for (int i = 0; i < 10; ++i)
        Input::TouchDown(i, {i * 100.0f + 40, 40});
    s.world.Step();
    EXPECT_EQ(s.Take(), expect({"down"}));
    EXPECT_EQ(s.events->pointerCount(), 10);
    for (int i = 0; i < 10; ++i)
        Input::TouchUp(i);
    s.world.StepFrames(2);
    EXPECT_EQ(s.Take(), expect({"up", "click"}));

    for (int i = 0; i < 10; ++i) {
        // Down and up are both set before the frame runs, so the whole tap has to come out of a
        // single step. The new ids 20 to 29 keep these taps apart from the earlier fingers.
        Input::TouchDown(20 + i, {i * 100.0f + 40, 40});
        Input::TouchUp(20 + i);
    }
    s.world.Step();
    EXPECT_EQ(s.Take(), expect({"down", "up", "click"})) << "taps shorter than a frame";
    s.world.Step();
    EXPECT_EQ(s.events->pointerCount(), 0);
}

// A tap shorter than a frame goes down where it began: moved off the card it does not click it.
TEST(PointerRouting, ATapWithinOneFrameGoesDownWhereItBegan) {
    TwoCanvases s;
    Input::TouchDown(0, {150, 150});
    // The press is still delivered at (150, 150), then hover follows to the target. No drag starts
    // despite the 400 pixels, because the finger has already lifted in this frame, and so there is
    // no drop either.
    Input::TouchMove(0, {550, 50});
    Input::TouchUp(0);
    s.world.Step();
    EXPECT_EQ(s.Take(), (Log{"enter card", "down card", "init card", "exit card", "enter target",
                             "up card", "exit target"}))
        << "as a touch that moves and lifts in one frame: no click away from the card";
}

TEST(PointerRouting, ACancelledTouchGivesUpAndEndDragOnly) {
    TwoCanvases s;
    s.Down({150, 150});
    s.Move({170, 150});
    // The drag goes on although the finger is back within 10 pixels of the press. It is still over
    // the card, where an ordinary release would send a click and a drop, so their absence is due
    // to the cancel.
    s.Move({160, 150});
    s.Take();
    Input::TouchCancel(0);
    s.world.StepFrames(2);
    EXPECT_EQ(s.Take(), (Log{"up card", "end card", "exit card"})) << "no click, no drop";
    // The same without a drag: the cancel gives the pressed object its up and its exit, and there
    // is no end of a drag to report.
    s.Down({550, 50});
    Input::TouchCancel(0);
    s.world.StepFrames(2);
    EXPECT_EQ(s.Take(),
              (Log{"enter target", "down target", "init target", "up target", "exit target"}));
}

// The mouse buttons are pointers -1, -2 and -3; the left one hovers, the others exist while
// held. A trigger takes a click of any button; a card one button holds ignores the others.
TEST(PointerRouting, EachMouseButtonIsItsOwnPointer) {
    TwoCanvases s;
    std::vector<int> ids;
    PointerEventTrigger::Entry entry;
    entry.eventType = UIEventType::PointerClick;
    entry.callbacks.push_back([&](UIEventData& d) { ids.push_back(d.pointer()->pointerId); });
    s.card->GetComponent<PointerEventTrigger>()->entries().push_back(std::move(entry));
    Input::MoveMouse({150, 150});
    s.world.Step();
    // Button 1 maps to pointer -2. It exists from this press until the frame that routes its
    // release.
    Input::PressMouseButton(1);
    s.world.Step();
    // Asserted, not merely expected, because the next line reads through this pointer.
    ASSERT_NE(s.events->pointerData(-2), nullptr);
    EXPECT_EQ(s.events->pointerData(-2)->button, PointerEventData::InputButton::Right);
    Input::ReleaseMouseButton(1);
    s.world.Step();
    EXPECT_EQ(s.events->pointerData(-2), nullptr) << "gone once released";
    Input::PressMouseButton(2);
    s.world.Step();
    // The middle button, pointer -3, already holds the card, so the left press is dropped: the log
    // shows one down for this round and ids has no -1. The card is entered once in the whole test,
    // since the hover belongs to the left pointer, which stays over it.
    Input::PressMouseButton(0);
    s.world.Step();
    Input::ReleaseMouseButton(0);
    Input::ReleaseMouseButton(2);
    s.world.StepFrames(2);
    EXPECT_EQ(ids, (std::vector<int>{-2, -3})) << "the left button pressed a card the middle held";
    EXPECT_EQ(s.Take(), (Log{"enter card", "down card", "init card", "up card", "click card",
                             "down card", "init card", "up card", "click card"}));
}

// Fingers that land in one frame are cast together, but a handler of an earlier finger that
// changes the UI is seen by the later ones.
TEST(PointerRouting, AFingerSeesWhatAnEarlierFingersHandlerChanged) {
    struct Case {
        const char* what;
        std::function<void(TwoCanvases&)> change;
        Vector2 second;  // where finger 1 lands
        Log want;        // of the target
    };
    const Case cases[] = {
        {"moves the target away",
         [](TwoCanvases& s) {
             s.target->rectTransform()->SetAnchoredPosition({900, 500});
         },
         {550, 50},
         {}},
        {"moves the target under finger 1",
         [](TwoCanvases& s) {
             // The 200 by 200 target now covers (950, 550), where it did not lie when the frame
             // began. Finger 1 can hit it only if the cast is made again after the handler.
             s.target->rectTransform()->SetAnchoredPosition({900, 500});
         },
         {950, 550},
         {"enter target", "down target", "init target"}},
        {"destroys the target", [](TwoCanvases& s) { DestroyImmediate(s.target); }, {550, 50}, {}},
        {"hides the target's canvas",
         [](TwoCanvases& s) { s.back->sceneObject()->SetActive(false); },
         {550, 50},
         {}},
        {"changes nothing",
         [](TwoCanvases&) {},
         {550, 50},
         {"enter target", "down target", "init target"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoCanvases s;
        PointerEventTrigger::Entry entry;
        entry.eventType = UIEventType::PointerDown;
        // The change runs while finger 0's press is being handled, before finger 1's turn in the
        // same frame. Both captured references stay valid for this pass of the loop.
        entry.callbacks.push_back([&](UIEventData&) { c.change(s); });
        s.card->GetComponent<PointerEventTrigger>()->entries().push_back(std::move(entry));
        Input::TouchDown(0, {150, 150});
        Input::TouchDown(1, c.second);
        s.world.Step();
        // Card events are filtered out because finger 0 presses it in all cases; what differs is
        // whether the target hears finger 1.
        Log target;
        for (const std::string& line : s.Take()) {
            if (line.find("target") != std::string::npos) target.push_back(line);
        }
        EXPECT_EQ(target, c.want);
    }
}

// A handler that runs the event system's frame again (it is engine-internal) routes nothing twice.
TEST(PointerRouting, AHandlerRunningTheRoutingAgainDoesNothing) {
    TwoCanvases s;
    PointerEventTrigger::Entry entry;
    entry.eventType = UIEventType::PointerDown;
    // This nested call comes while finger 0 is being handled and finger 1 is still waiting. It
    // must return without routing either, so that finger 1's events appear once and after the
    // card's.
    entry.callbacks.push_back([](UIEventData&) { EventSystem::ProcessFrame(); });
    s.card->GetComponent<PointerEventTrigger>()->entries().push_back(std::move(entry));
    Input::TouchDown(0, {150, 150});
    Input::TouchDown(1, {550, 50});
    s.world.Step();
    EXPECT_EQ(s.Take(), (Log{"enter card", "down card", "init card", "enter target", "down target",
                             "init target"}));
}

// A down handler that moves the pressed element out of its own object and destroys that object:
// the press falls to the element's own up handler (not to the freed object).
TEST(PointerRouting, ADownHandlerMayReparentThePressedElementAndDestroyItself) {
    UIScene s;
    Canvas* canvas = s.AddCanvas("c");
    SceneObject* row = s.AddBox("row", canvas, {0, 0}, {300, 100});
    SceneObject* icon = s.AddBox("icon", row, {10, 10}, {50, 50});
    PointerEventTrigger::Entry entry;
    entry.eventType = UIEventType::PointerDown;
    // Moving the icon out first is what saves it when the row is destroyed. The log line after the
    // destroy still uses the captures, so the running callback must be kept alive even though the
    // trigger that owned it is gone.
    entry.callbacks.push_back([&s, row, icon, canvas](UIEventData&) {
        icon->transform()->SetParent(canvas->transform());
        DestroyImmediate(row);
        s.log.push_back("row gone");
    });
    row->AddComponent<PointerEventTrigger>()->entries().push_back(std::move(entry));
    s.Record(icon, {UIEventType::PointerUp});
    s.Down({15, 15});
    // The row took the down event but no longer exists, so the search for a pressed object starts
    // again from the icon and finds its up handler.
    EXPECT_EQ(s.events->pointerData(0)->pointerPress.get(), icon);
    s.Up();
    // The icon kept its place on screen under the new parent, so the same point hits it again.
    // This time there is no row and the press goes straight to the up handler.
    s.Down({15, 15});
    s.Up();
    EXPECT_EQ(s.Take(), (Log{"row gone", "up icon", "up icon"}));
}

// The same when the handler moves the camera a world-space canvas is seen through.
TEST(PointerRouting, AFingerSeesACameraAnEarlierFingersHandlerMoved) {
    // The unmoved run is the control: it shows that the second touch does hit the sign, which
    // gives the zero in the moved run its meaning.
    for (bool move : {false, true}) {
        SCOPED_TRACE(move ? "moved" : "kept");
        TwoCanvases s;
        SceneObject* eye = SceneObject::Create("eye");
        auto* camera = eye->AddComponent<Camera>();
        eye->transform()->SetPosition({0, 0, -20});
        Canvas* world = s.AddCanvas("world", 2);
        world->SetRenderMode(Canvas::RenderMode::WorldSpace);
        world->SetWorldCamera(camera);
        RectTransform* plane = world->sceneObject()->rectTransform();
        plane->SetSizeDelta({2, 2});
        plane->SetPosition({0, 0, 0});
        SceneObject* sign = SceneObject::CreateUI("sign", plane);
        sign->rectTransform()->SetSizeDelta({2, 2});
        sign->AddComponent<Image>();
        s.Record(sign, {UIEventType::PointerDown});
        PointerEventTrigger::Entry entry;
        entry.eventType = UIEventType::PointerDown;
        entry.callbacks.push_back([eye, move](UIEventData&) {
            // The sign is 2 units wide around x = 0, so a camera moved 5 units sideways no longer
            // has it at the middle of the view, where finger 1 lands.
            if (move) eye->transform()->SetPosition({5, 0, -20});
        });
        s.card->GetComponent<PointerEventTrigger>()->entries().push_back(std::move(entry));
        s.world.Step();
        Input::TouchDown(0, {150, 150});
        // This is the centre of a 1280 by 720 screen, and the camera starts straight in front of
        // the sign, so this touch meets it there.
        Input::TouchDown(1, {640, 360});
        s.world.Step();
        const Log log = s.Take();
        EXPECT_EQ(std::count(log.begin(), log.end(), "down sign"), move ? 0 : 1);
    }
}

// An update-selected handler may destroy the selected object at once; the keys of that frame
// then act on nothing, and the frames go on.
TEST(PointerRouting, AnUpdateSelectedHandlerMayDestroyTheSelection) {
    UIScene s;
    Canvas* canvas = s.AddCanvas("c");
    SceneObject* ok = s.AddBox("ok", canvas, {0, 0}, {100, 50});
    ok->AddComponent<Button>();
    s.Record(ok, {UIEventType::Submit});
    // The click selects the button; update-selected events go to the selected object, so the
    // handler below could not fire without it.
    s.Down({10, 10});
    s.Up();
    ASSERT_EQ(s.events->selectedObject(), ok);
    PointerEventTrigger::Entry killer;
    killer.eventType = UIEventType::UpdateSelected;
    killer.callbacks.push_back([ok](UIEventData&) { DestroyImmediate(ok); });
    ok->GetComponent<PointerEventTrigger>()->entries().push_back(std::move(killer));
    // Return is pressed in the same frame in which the handler destroys the button. The
    // update-selected event comes before the keys are applied, so the submit finds no selection
    // left.
    Input::PressKey(KeyCode::Return);
    s.world.Step();
    Input::ReleaseKey(KeyCode::Return);
    s.world.StepFrames(2);
    EXPECT_EQ(s.events->selectedObject(), nullptr);
    EXPECT_EQ(s.Take(), Log{}) << "no submit to a destroyed object";
}

// A handler of any pointer event may tear down what the routing stands on, at once: its own
// object, its parent, its canvas, the whole scene; or flood the canvas with new elements. The
// frame and the frames after it go on, and what is left still takes presses.
TEST(PointerRouting, AHandlerMayTearDownOrFloodTheUIAtOnce) {
    struct Action {
        const char* what;
        // Takes the whole scene so that an action can reach either canvas. Several of them leave
        // s.card or another member dangling, so nothing after the action may touch those.
        std::function<void(TwoCanvases&)> run;
    };
    const Action actions[] = {
        {"destroys its object", [](TwoCanvases& s) { DestroyImmediate(s.card); }},
        {"destroys its canvas", [](TwoCanvases& s) { DestroyImmediate(s.front->sceneObject()); }},
        {"destroys the other canvas",
         [](TwoCanvases& s) { DestroyImmediate(s.back->sceneObject()); }},
        {"destroys the parent of the pressed element",
         [](TwoCanvases& s) { DestroyImmediate(s.card->parentObject()); }},
        {"loads a new scene now", [](TwoCanvases&) { SceneManager::LoadSceneNow(0); }},
        {"adds 3000 elements under the pointer",
         [](TwoCanvases& s) {
             for (int i = 0; i < 3000; ++i)
                 s.AddBox("flood", s.front, {0, 0}, {1280, 720});
         }},
        {"moves its object into the other canvas",
         [](TwoCanvases& s) { s.card->transform()->SetParent(s.back->transform()); }},
        {"deactivates its canvas",
         [](TwoCanvases& s) { s.front->sceneObject()->SetActive(false); }},
    };
    // All pairs of event type and action are tried, each in a scene of its own, because most of
    // the actions wreck the scene they run in.
    for (UIEventType when : uitest::kPointerTypes) {
        for (const Action& action : actions) {
            SCOPED_TRACE(std::string(uitest::EventName(when)) + ": " + action.what);
            TwoCanvases s;
            // Gives the scene-loading action something to load: index 0 is an empty scene.
            SceneManager::SetBuildList({{"ui", {}}});
            PointerEventTrigger::Entry entry;
            entry.eventType = when;
            bool done = false;
            entry.callbacks.push_back([&](UIEventData&) {
                // Types such as drag fire more than once in the sequence below. The flag is set
                // before the action runs, so neither a later event nor one raised by the action
                // itself repeats it on objects that may be gone.
                if (std::exchange(done, true)) return;
                action.run(s);
            });
            // Drop is the one type sent to the object under the release, so its handler goes on
            // the target.
            SceneObject* at = when == UIEventType::Drop ? s.target : s.card;
            at->GetComponent<PointerEventTrigger>()->entries().push_back(std::move(entry));
            Input::ScrollMouse({0, 1});
            s.Down({150, 150});
            s.Move({170, 150});
            s.Move({550, 50});
            s.Up();
            s.world.StepFrames(2);
            // What is left still works: a fresh box takes a click (a new scene needs its own
            // event system).
            if (!EventSystem::current())
                SceneObject::Create("EventSystem")->AddComponent<EventSystem>();
            // Order 5 puts this canvas above the back and front ones. Otherwise the flood of
            // full-screen elements on the front canvas would take the press.
            Canvas* canvas = s.AddCanvas("after", 5);
            SceneObject* fresh = s.AddBox("fresh", canvas, {900, 500}, {100, 100});
            // Clears what the torn-down scene logged. The fresh box then records clicks alone, so
            // the final log must hold exactly one line.
            s.Take();
            s.Record(fresh, {UIEventType::PointerClick});
            s.Down({950, 550});
            s.Up();
            EXPECT_EQ(s.Take(), Log{"click fresh"});
        }
    }
}

}  // namespace
}  // namespace keel::engine
