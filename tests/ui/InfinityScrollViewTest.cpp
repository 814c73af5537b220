// The infinity scroll view: its pool and content for each direction, flings through a long list
// driven by touches (every shown object holds the index its name says, at that index's place),
// one-step moves, rebuilds after jumps, skip objects and a renamed pool object.
#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "UiKit.h"
#include "engine/Instantiate.h"
#include "ui/InfinityScrollView.h"

namespace keel {
namespace {

using engine::RectTransform;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;
using View = InfinityScrollView;

// Runs an endless list view, which shows a long list through a small pool of reused objects, and
// checks what the pool holds after each move. Make builds a scroll list with a template and a view
// for one Direction and steps a frame; a test then moves the content by touch, by a jump or by
// placing it directly. ExpectPoolConsistent and ExpectViewportCovered compare the outcome with
// positions worked out here by SlotAt and scrolled, not with stored results. Set total before the
// coverage check, as it walks that many indices. A test that calls Make again must call Discard
// first.
struct Direction {
    const char* name;
    View::InfinityType type;
    View::VerticalType vertical;
    View::HorizontalType horizontal;
    bool fromEnd;  // the content hangs from the bottom or the right edge
};

// The value for the axis that is not scrolled is a filler: scrolled, SlotAt and Flick look at the
// type first and read just the setting of that axis.
const Direction kTopToBottom{"top to bottom", View::InfinityType::Vertical,
                             View::VerticalType::TopToBottom, View::HorizontalType::LeftToRight,
                             false};
const Direction kBottomToTop{"bottom to top", View::InfinityType::Vertical,
                             View::VerticalType::BottomToTop, View::HorizontalType::LeftToRight,
                             true};
const Direction kLeftToRight{"left to right", View::InfinityType::Horizontal,
                             View::VerticalType::TopToBottom, View::HorizontalType::LeftToRight,
                             false};
const Direction kRightToLeft{"right to left", View::InfinityType::Horizontal,
                             View::VerticalType::TopToBottom, View::HorizontalType::RigthToLeft,
                             true};

// A list 400 across with a 500-long viewport at (100, 100); items 100 long, no gap (step 100).
class InfinityList : public ::testing::Test {
protected:
    // The count goes straight to Setup and is not copied to total, so a test can pass -5 here
    // while it expects 0 items. Each entry of skips gets its own skip object.
    void Make(const Direction& d, int count, float gap = 0, std::vector<int> skips = {}) {
        direction = d;
        const bool vertical = d.type == View::InfinityType::Vertical;
        scrollList =
            uitest::MakeScrollList(ui.canvas, vertical, {100, 100},
                                   vertical ? Vector2(400, 500) : Vector2(500, 400), d.fromEnd);
        // The template is a child of the list and not of the content, so it is not among the
        // content's children that the fling test counts.
        pattern = uitest::Element("Pattern", scrollList.list, {0.5f, 0.5f}, {0.5f, 0.5f},
                                  {0.5f, 0.5f}, {0, 0}, {100, 100});
        pattern->sceneObject()->AddComponent<engine::Image>();
        view = scrollList.list->sceneObject()->AddComponent<View>();
        view->itemPattern = pattern->sceneObject();
        view->type = d.type;
        view->verticalType = d.vertical;
        view->horizontalType = d.horizontal;
        view->itemGap = gap;
        // This length is added once to the content, which is where the 30 in the expected sizes
        // comes from.
        view->extraContentLength = 30;
        view->list_skip_Index = skips;
        for (size_t k = 0; k < skips.size(); ++k) {
            RectTransform* skip =
                uitest::Element("Skip" + std::to_string(k), scrollList.list, {0.5f, 0.5f},
                                {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {100, 100});
            // The two skip lists run in parallel: object k stands for skip index k, so they must
            // be filled in the same order.
            view->list_skip_Object.push_back(skip->sceneObject());
        }
        // Hooked up before Setup so that the fills of the first layout are recorded as well.
        view->OnFill = [this](SceneObject*, int index) { filled.push_back(index); };
        view->Setup(count);
        ui.world.Step();
    }
    bool vertical() const { return direction.type == View::InfinityType::Vertical; }
    // Distance scrolled from the list's start.
    float scrolled() const {
        // The content moves against the reading direction, so the sign depends on the Direction.
        // Top to bottom scrolled by 250 has y = 250, bottom to top has y = -250; both give 250
        // here.
        const Vector2 at = scrollList.content->anchoredPosition();
        if (vertical()) return direction.vertical == View::VerticalType::TopToBottom ? at.y : -at.y;
        return direction.horizontal == View::HorizontalType::LeftToRight ? -at.x : at.x;
    }
    // Where slot position `location` sits in the content's space.
    Vector2 SlotAt(int location) const {
        // Takes a slot, not a data index, as skip objects use up slots too. With a step of 100,
        // slot 3 is at y = -300 from the top down and at x = -300 from right to left.
        const float along = static_cast<float>(location) * view->step();
        if (vertical()) {
            return {0, direction.vertical == View::VerticalType::TopToBottom ? -along : along};
        }
        return {direction.horizontal == View::HorizontalType::LeftToRight ? along : -along, 0};
    }
    // Works from the objects back to the data: the name gives an index, the view says which object
    // shows that index, and the position must match its slot. A failed ASSERT leaves just this
    // function, so a caller that loops has to test HasFatalFailure itself.
    void ExpectPoolConsistent(const std::string& when) {
        for (int j = 0; j < view->poolSize(); ++j) {
            SceneObject* obj = view->poolObject(j);
            ASSERT_NE(obj, nullptr);
            // With fewer items than pool objects the spare ones are inactive and have no place to
            // check.
            if (!obj->activeSelf()) continue;
            const std::string& name = obj->name();
            // Searching backwards from position 0 can match at the very start alone, so this is a
            // test for the prefix.
            ASSERT_EQ(name.rfind("item_", 0), 0u) << when;
            // The prefix is five characters long, so "item_42" gives 42.
            const int index = std::stoi(name.substr(5));
            if (view->shownAt(index) != obj) continue;  // left behind, not in the window
            const Vector3 at = obj->transform()->localPosition();
            const Vector2 want = SlotAt(view->GetLocaltionWithSkip(index));
            ASSERT_FLOAT_EQ(vertical() ? at.y : at.x, vertical() ? want.y : want.x)
                << when << ": " << name;
        }
    }
    // Works from the data to the objects, the other way round from ExpectPoolConsistent, and so
    // finds an item that is in view but has no object.
    void ExpectViewportCovered(const std::string& when) {
        const float from = scrolled(), to = from + 500;
        for (int i = 0; i < count(); ++i) {
            const float start = static_cast<float>(view->GetLocaltionWithSkip(i)) * view->step();
            // An item that merely touches an edge of the viewport is not required. Scrolled by
            // 120, the view spans 120 to 620: item 0 ends at 100 and is passed over, items 1 to 6
            // must be shown, and item 7 starts at 700.
            if (start >= to || start + 100 <= from) continue;
            SceneObject* obj = view->shownAt(i);
            ASSERT_NE(obj, nullptr) << when << ": index " << i << " in view";
            EXPECT_TRUE(obj->activeInHierarchy()) << when << ": index " << i;
            EXPECT_EQ(obj->name(), "item_" + std::to_string(i)) << when;
        }
    }
    int count() const { return total; }
    // One fast swipe of five moves of 150, 750 units in all, followed by 30 frames of whatever
    // glide is left. The pool is checked during the moves and after each of those frames, since a
    // wrong object may be put right a frame later.
    void Flick(bool forward) {
        const float sign = forward ? 1.f : -1.f;
        // The finger moves the way the content must go to bring later items in.
        Vector2 step;
        if (vertical()) {
            step = Vector2(
                0, (direction.vertical == View::VerticalType::TopToBottom ? 1 : -1) * sign * 150);
        } else {
            step = Vector2(
                (direction.horizontal == View::HorizontalType::LeftToRight ? -1 : 1) * sign * 150,
                0);
        }
        // Start on the list, at the edge the finger moves away from.
        const Vector2 low(110, 110), high = vertical() ? Vector2(490, 590) : Vector2(590, 490);
        // Begins 10 units inside the list's edge on the scrolled axis and at 300 on the other. Top
        // to bottom and forward, the step is (0, 150) and the finger goes down at (300, 110).
        const Vector2 from(step.x > 0   ? low.x
                           : step.x < 0 ? high.x
                                        : 300,
                           step.y > 0   ? low.y
                           : step.y < 0 ? high.y
                                        : 300);
        uitest::Finger finger(ui.world);
        auto check = [this] { ExpectPoolConsistent("frame " + std::to_string(frame++)); };
        finger.Down(from);
        finger.MoveBy(step, 5, check);
        finger.Up();
        for (int i = 0; i < 30; ++i) {
            ui.world.Step();
            check();
        }
    }
    // The cap of 600 frames keeps a scroll that does not come to rest from hanging the test.
    void Settle() {
        for (int i = 0; i < 600 && scrollList.scroll->velocity() != Vector2::zero; ++i)
            ui.world.Step();
        ui.world.StepFrames(10);
    }
    // The view is a component of the destroyed object, so the view pointer must not be used again
    // until the next Make.
    void Discard() {
        if (scrollList.list) engine::DestroyImmediate(scrollList.list->sceneObject());
        scrollList = {};
        filled.clear();
    }

    uitest::UiWorld ui;
    uitest::ScrollList scrollList;
    RectTransform* pattern = nullptr;
    View* view = nullptr;
    Direction direction = kTopToBottom;
    std::vector<int> filled;
    // The number of items the test expects, read through count().
    int total = 0;
    // Runs on from one flick to the next and serves just to name the frame in a failure message.
    int frame = 0;
};

TEST_F(InfinityList, PoolAndContentForEachDirection) {
    for (const Direction& d : {kTopToBottom, kBottomToTop, kLeftToRight, kRightToLeft}) {
        SCOPED_TRACE(d.name);
        total = 1000;
        Make(d, total);
        EXPECT_EQ(view->poolSize(), 7) << "ceil(500 / 100) + 2";
        const engine::Rect content = scrollList.content->rect();
        // 1000 items at a step of 100, plus the extra 30.
        EXPECT_FLOAT_EQ(vertical() ? content.height : content.width, 100000 + 30);
        EXPECT_FALSE(pattern->sceneObject()->activeSelf()) << "the template is hidden";
        for (int i = 0; i < 7; ++i) {
            SceneObject* obj = view->shownAt(i);
            ASSERT_NE(obj, nullptr);
            EXPECT_EQ(obj->name(), "item_" + std::to_string(i));
            EXPECT_EQ(obj->transform()->parent(), scrollList.content);
            const Vector3 at = obj->transform()->localPosition();
            // The axis that does not scroll is set to 0 on this side, as SlotAt returns 0 for it.
            EXPECT_EQ(Vector2(vertical() ? 0 : at.x, vertical() ? at.y : 0), SlotAt(i));
        }
        // The item's rect sits on the side the list starts from.
        const RectTransform* first = view->shownAt(0)->rectTransform();
        if (&d == &kRightToLeft) {
            EXPECT_EQ(first->pivot().x, 1);
            EXPECT_EQ(first->anchorMin().x, 1);
            EXPECT_EQ(first->anchorMax().x, 1);
            EXPECT_FLOAT_EQ(view->shownAt(3)->transform()->localPosition().x, -300);
        }
        if (&d == &kBottomToTop) {
            EXPECT_EQ(first->pivot().y, 0);
            EXPECT_EQ(first->anchorMin().y, 0);
        }
        if (&d == &kTopToBottom) EXPECT_EQ(first->pivot().y, 1);
        if (&d == &kLeftToRight) EXPECT_EQ(first->pivot().x, 0);
        // Also shows that no index was filled twice, although Make steps a frame after Setup.
        EXPECT_EQ(filled, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
        Discard();
    }
}

TEST_F(InfinityList, FlingThroughTenThousandItemsBothWays) {
    for (const Direction& d : {kTopToBottom, kRightToLeft}) {
        SCOPED_TRACE(d.name);
        total = 10000;
        Make(d, total);
        // Handles, not bare pointers: a handle goes empty when its object is destroyed, so a new
        // object at the same address could not pass for the old one.
        std::vector<engine::Handle<SceneObject>> pool;
        for (int j = 0; j < view->poolSize(); ++j)
            pool.emplace_back(view->poolObject(j));
        const int children = scrollList.content->childCount();
        // The furthest scroll is the content length less the viewport: 1000030 - 500 = 999530.
        const float end = 10000 * 100.f + 30 - 500;
        // At 750 units a flick the way takes about 1333 flicks even without any glide, so 2000
        // leaves room and still ends the loop if the list gets stuck.
        for (int i = 0; i < 2000 && scrolled() < end - 1; ++i) {
            Flick(true);
            if (HasFatalFailure()) return;
        }
        // The loop may also have ended at its cap, so arrival is checked on its own.
        EXPECT_GE(scrolled(), end - 1);
        Settle();
        ExpectPoolConsistent("at the end");
        ExpectViewportCovered("at the end");
        for (int i = 0; i < 2000 && scrolled() > 1; ++i) {
            Flick(false);
            if (HasFatalFailure()) return;
        }
        EXPECT_LE(scrolled(), 1);
        Settle();
        ExpectPoolConsistent("back at the start");
        ExpectViewportCovered("back at the start");
        EXPECT_EQ(scrollList.content->childCount(), children) << "nothing made or destroyed";
        for (int j = 0; j < view->poolSize(); ++j)
            EXPECT_EQ(pool[static_cast<size_t>(j)].get(), view->poolObject(j));
        Discard();
    }
}

// Drags the list on by `distance` slowly (5 units a frame) and holds it there.
void DragOn(uitest::UiWorld& ui, float distance) {
    // The finger travels 10 units to pass the threshold and then the distance in steps of 5, so
    // 120 means 10 + 24 * 5 = 130. The sign gives the direction, and a rest below 5 is dropped.
    // Callers check a range of scroll positions, not an exact one.
    uitest::Finger finger(ui.world);
    finger.Down({300, 300});
    finger.MoveBy({0, distance > 0 ? 10.f : -10.f});  // the drag threshold
    const int frames = static_cast<int>(std::abs(distance) / 5);
    finger.MoveBy({0, distance > 0 ? 5.f : -5.f}, frames);
    finger.Hold(3);
    finger.Up();
    ui.world.StepFrames(2);
}

TEST_F(InfinityList, OneStepMovesOneObjectAndBack) {
    total = 1000;
    Make(kTopToBottom, total);
    // Without inertia the content stays where the finger leaves it, which the range checks below
    // rely on.
    scrollList.scroll->SetInertia(false);
    SceneObject* top = view->shownAt(0);
    // Drops the fills of the first layout so that what remains comes from the drag.
    filled.clear();
    DragOn(ui, 120);
    // Between 100 and 200 exactly one item has left at the top, so the seven objects should show 1
    // to 7.
    ASSERT_GE(scrolled(), 100);
    ASSERT_LT(scrolled(), 200);
    EXPECT_EQ(view->shownAt(0), nullptr);
    EXPECT_EQ(view->shownAt(7), top) << "the top object went to the slot below the window";
    EXPECT_EQ(top->name(), "item_7");
    EXPECT_FLOAT_EQ(top->transform()->localPosition().y, -700);
    // The six objects that stayed in the window must not be filled again.
    EXPECT_EQ(filled, std::vector<int>{7});
    DragOn(ui, -60);
    ASSERT_LT(scrolled(), 100);
    EXPECT_EQ(view->shownAt(0), top) << "and back";
    EXPECT_EQ(view->shownAt(7), nullptr);
    EXPECT_EQ(top->name(), "item_0");
    ExpectViewportCovered("back at the top");
}

TEST_F(InfinityList, JumpsRebuildTheWindow) {
    total = 1000;
    Make(kTopToBottom, total);
    struct Case {
        float normalized;  // vertical position: 1 the top, 0 the bottom
        int first;         // first index the pool shows after the jump
    };
    // The position is 1 - offset / (content - viewport), so the first case asks for offset 50000,
    // which is index 500 at a step of 100. At the bottom the offset 99530 would start at 995, but
    // the window stops at 993 so that its seven objects end on item 999.
    const Case cases[] = {{1 - 500.f * 100 / (100030 - 500), 500}, {0, 993}, {1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        scrollList.scroll->SetVerticalNormalizedPosition(c.normalized);
        ui.world.Step();
        for (int i = c.first; i < c.first + 7; ++i) {
            ASSERT_NE(view->shownAt(i), nullptr) << i;
            EXPECT_EQ(view->shownAt(i)->name(), "item_" + std::to_string(i));
        }
        ExpectPoolConsistent("after the jump");
        ExpectViewportCovered("after the jump");
    }
}

TEST_F(InfinityList, SkipObjectsShiftTheItemsBehindThem) {
    struct Case {
        std::vector<int> skips;
        std::vector<float> skipAt;  // slot positions of the skip objects
        int index;
        int location;  // slot position of data index `index`
    };
    // A skip object takes the slot just ahead of the item with its index. For {2, 3}: skip at slot
    // 2, item 2 at slot 3, skip at slot 4, item 3 at slot 5.
    const Case cases[] = {{{2}, {2}, 2, 3}, {{2, 3}, {2, 4}, 3, 5}, {{0}, {0}, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skips.size());
        total = 100;
        Make(kTopToBottom, total, 0, c.skips);
        EXPECT_EQ(view->GetLocaltionWithSkip(c.index), c.location);
        EXPECT_FLOAT_EQ(view->shownAt(c.index)->transform()->localPosition().y,
                        -100.f * static_cast<float>(c.location));
        for (size_t k = 0; k < c.skips.size(); ++k) {
            SceneObject* skip = view->list_skip_Object[k].get();
            // Make put the skip objects under the list, so the layout has to have moved them into
            // the content.
            EXPECT_EQ(skip->transform()->parent(), scrollList.content);
            EXPECT_FLOAT_EQ(skip->transform()->localPosition().y, -100.f * c.skipAt[k]);
        }
        const engine::Rect content = scrollList.content->rect();
        // Each skip object lengthens the content by one step: two skips with 100 items give 10230.
        EXPECT_FLOAT_EQ(content.height, 100.f * static_cast<float>(100 + c.skips.size()) + 30);
        Discard();
    }
}

TEST_F(InfinityList, NegativeCountsAsNoItems) {
    total = 0;
    Make(kTopToBottom, -5, 0, {4});
    // The skip object keeps its slot of 100 even when there are no items, and the extra 30 stays.
    EXPECT_FLOAT_EQ(scrollList.content->rect().height, 30 + 100);
    for (int j = 0; j < view->poolSize(); ++j) {
        EXPECT_FALSE(view->poolObject(j)->activeSelf()) << j;
    }
    // A later Setup with a real count wakes as many of the existing objects as there are items,
    // here 0 to 2.
    view->Setup(3);
    EXPECT_TRUE(view->poolObject(2)->activeSelf());
    EXPECT_FALSE(view->poolObject(3)->activeSelf());
    EXPECT_EQ(view->poolSize(), 7) << "the pool is made once";
}

TEST_F(InfinityList, RenamedPoolObjectIsRebuiltAtTheNextScroll) {
    total = 1000;
    Make(kTopToBottom, total);
    // Takes away the index that the name carries, as game code might by renaming an object it was
    // handed.
    view->shownAt(3)->SetName("renamed");
    DragOn(ui, 120);
    ExpectPoolConsistent("after the rebuild");
    // After a drag of one step the window is 1 to 7, which includes index 3, whose object was
    // renamed.
    for (int i = 1; i < 8; ++i) {
        ASSERT_NE(view->shownAt(i), nullptr);
        EXPECT_EQ(view->shownAt(i)->name(), "item_" + std::to_string(i));
    }
}

TEST_F(InfinityList, WithoutTemplateOrLengthNothingIsLaidOut) {
    // Builds its lists by hand because Make sets a template of a proper size.
    auto list = uitest::MakeScrollList(ui.canvas, true, {100, 100}, {400, 500});
    auto* bare = list.list->sceneObject()->AddComponent<View>();
    bare->Setup(10);
    EXPECT_TRUE(ui.world.log().Contains(engine::LogLevel::Warning, "no item template"));
    EXPECT_EQ(bare->poolObject(0), nullptr);
    // A template of no height and no gap: a step of 0.
    RectTransform* flat = uitest::Element("Flat", list.list, {0.5f, 0.5f}, {0.5f, 0.5f},
                                          {0.5f, 0.5f}, {0, 0}, {100, 0});
    auto second = uitest::MakeScrollList(ui.canvas, true, {100, 100}, {400, 500});
    auto* flatView = second.list->sceneObject()->AddComponent<View>();
    flatView->itemPattern = flat->sceneObject();
    flatView->Setup(10);
    EXPECT_EQ(flatView->poolObject(0), nullptr);
    // One more frame runs both views while they have no pool, and one of them has a step of 0.
    ui.world.Step();
}

// Game code that puts the content at a place no float count of steps reaches (not a number,
// infinite, far past the end): the list holds the nearest end's items, and comes back in order.
TEST_F(InfinityList, ContentPlacedWhereNoItemIs) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // At a step of 100, 3e9 is 30 million steps, which an int can hold though the list has just
    // 1000 items; 1e30 is beyond any int.
    for (float y : {nan, inf, -inf, 1e30f, -1e30f, 3e9f}) {
        SCOPED_TRACE(y);
        total = 1000;
        Make(kTopToBottom, total);
        scrollList.content->SetAnchoredPosition({0, y});
        ui.world.StepFrames(3);
        scrollList.content->SetAnchoredPosition({0, 0});
        // Stops any speed left from the large change of place, so that it cannot carry the content
        // off again before the check.
        scrollList.scroll->StopMovement();
        ui.world.StepFrames(3);
        ExpectPoolConsistent("back at the start");
        ExpectViewportCovered("back at the start");
        Discard();
    }
}

// A skip object destroyed by other code is passed over when the list is laid out again.
TEST_F(InfinityList, DestroyedSkipObjectsArePassedOver) {
    total = 50;
    Make(kTopToBottom, total, 0, {2, 5});
    // The entry stays in the list with an empty handle, so the second object still pairs with skip
    // index 5.
    engine::DestroyImmediate(view->list_skip_Object[0].get());
    view->Setup(total);
    ui.world.StepFrames(2);
    ExpectPoolConsistent("after the rebuild");
    EXPECT_EQ(view->list_skip_Object[1]->transform()->parent(), scrollList.content);
}

// Other code destroys the item template or the content, then the game lays the list out for far
// more items and scrolls: the layout warns and the list keeps the items it was laid out for, so no
// scroll or rebuild reaches past them.
TEST_F(InfinityList, DestroyedTemplateOrContentLeavesTheListAsItWas) {
    struct Case {
        const char* what;
        // A function and not a pointer, as each round's objects exist only after its Make.
        std::function<SceneObject*()> destroyed;
        const char* warning;
    };
    const Case cases[] = {
        {"template", [this] { return pattern->sceneObject(); }, "no item template"},
        {"content", [this] { return scrollList.content->sceneObject(); }, "was destroyed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        total = 100;
        Make(kTopToBottom, total);
        // Held apart from scrollList because one case destroys the content, and the handle then
        // tests false where the bare pointer would dangle.
        const engine::Handle<RectTransform> content(scrollList.content);
        engine::DestroyImmediate(c.destroyed());
        // From here on the record holds just the fills made after the loss.
        filled.clear();
        // Asks for far more than the 100 items laid out. If this count were taken over by mistake,
        // the moves and rebuilds below would fill indices from 100 up.
        view->Setup(5000);
        EXPECT_TRUE(ui.world.log().Contains(engine::LogLevel::Warning, c.warning));
        if (content) {
            // 400000 is where item 4000 would be if the new count had been kept, 9000 is item 90
            // within the old list, and 0 is the start again.
            for (float y : {400000.f, 9000.f, 0.f}) {
                content->SetAnchoredPosition({0, y});
                ui.world.StepFrames(2);
            }
        }
        view->InternalReload();
        // 4990 exists in a list of 5000 but not in the one of 100 that is still laid out.
        view->FixFastReload(4990);
        view->Setup();
        ui.world.StepFrames(2);
        // An empty record passes too: the rule is that no index past the old list was filled, not
        // that something was.
        for (int index : filled)
            ASSERT_LT(index, total) << "filled an item the list does not have";
        if (content) {
            scrollList.scroll->StopMovement();
            ui.world.StepFrames(2);
            ExpectPoolConsistent("after the failed layout");
            ExpectViewportCovered("after the failed layout");
        }
        Discard();
    }
}

}  // namespace
}  // namespace keel
