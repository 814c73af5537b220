// The recycling list: its layout tables, flings through long lists driven by touches (checking
// after every frame that each shown view holds the item of its slot at that item's place), pull
// labels and pull-to-load at both ends, removal, and scrolling to an end.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "UiKit.h"
#include "engine/SceneManager.h"
#include "engine/UserCallback.h"
#include "ui/EndlessScroll.h"

namespace keel {
namespace {

using engine::RectTransform;
using engine::SceneObject;
using engine::Vector2;
using Dir = EndlessScroll::Direction;

// A 400 x 800 list (vertical) or 800 x 400 (horizontal) at (100, 100) on a 1000 x 1000 screen, with
// items 100 long, TopPadding/LeftPadding 10, end padding 10 and spacing 5.
class EndlessList : public ::testing::Test {
protected:
    void Discard() {
        if (scrollList.list) engine::DestroyImmediate(scrollList.list->sceneObject());
        scrollList = {};
        list = nullptr;
        pulls.clear();
        fills = 0;
    }
    void Make(bool vertical, int count, std::function<int32_t(int32_t)> size = {}) {
        scrollList = uitest::MakeScrollList(ui.canvas, vertical, {100, 100},
                                            vertical ? Vector2(400, 800) : Vector2(800, 400));
        list = scrollList.list->sceneObject()->AddComponent<EndlessScroll>();
        list->Type =
            vertical ? EndlessScroll::ScrollType::Vertical : EndlessScroll::ScrollType::Horizontal;
        if (!size) size = [](int32_t) { return 100; };
        (vertical ? list->OnHeight : list->OnWidth) = size;
        list->TopPadding = list->LeftPadding = 10;
        list->BottomPadding = list->RightPadding = 10;
        list->ItemSpacing = 5;
        list->ItemTemplate = uitest::ItemTemplate();
        list->IsPullTop = list->IsPullBottom = list->IsPullLeft = list->IsPullRight = true;
        list->LabelOffset = 80;
        list->PullValue = 1.5f;
        list->TopPullLabel = "pull down to refresh";
        list->TopReleaseLabel = "release to refresh";
        list->BottomPullLabel = "pull up for more";
        list->BottomReleaseLabel = "release for more";
        list->LeftPullLabel = "pull right to refresh";
        list->LeftReleaseLabel = "release to refresh";
        list->RightPullLabel = "pull left for more";
        list->RightReleaseLabel = "release for more";
        list->OnFill = [this](int32_t i, SceneObject* view) {
            ++fills;
            view->transform()->Find("label")->sceneObject()->GetComponent<engine::Text>()->SetText(
                "news " + std::to_string(data.at(static_cast<size_t>(i))));
        };
        list->OnPull = [this](Dir d) { pulls.push_back(d); };
        data.clear();
        for (int i = 0; i < count; ++i)
            data.push_back(i);
        ui.world.Step();  // the list sets itself up before its first frame
        list->InitData(count);
        ui.world.Step();
    }
    bool vertical() const { return list->Type == EndlessScroll::ScrollType::Vertical; }
    float sizeOf(int32_t i) const {
        return static_cast<float>((vertical() ? list->OnHeight : list->OnWidth)(i));
    }
    // Distance scrolled from the list's start.
    float scrolled() const {
        const Vector2 at = scrollList.content->anchoredPosition();
        return vertical() ? at.y : -at.x;
    }
    static int32_t Held(const SceneObject* view) {
        int32_t k = -1;
        const std::string& n = view->name();
        std::from_chars(n.data(), n.data() + n.size(), k);
        return k;
    }
    std::string TextOf(const SceneObject* view) const {
        return view->transform()
            ->Find("label")
            ->sceneObject()
            ->GetComponent<engine::Text>()
            ->text();
    }
    // Every shown view holds the item of its slot and sits at that item's place with its size.
    void ExpectViewsConsistent(const std::string& when) {
        const int L = list->viewCount();
        for (int slot = 0; slot < L; ++slot) {
            SceneObject* view = list->view(slot);
            ASSERT_NE(view, nullptr);
            if (!view->activeSelf()) continue;
            const int32_t k = Held(view);
            ASSERT_GE(k, 0) << when << ": slot " << slot << " named " << view->name();
            ASSERT_LT(k, list->count()) << when;
            ASSERT_EQ(k % L, slot) << when << ": item " << k << " in slot " << slot;
            const RectTransform* rect = view->rectTransform();
            const Vector2 at = rect->anchoredPosition();
            ASSERT_FLOAT_EQ(vertical() ? at.y : at.x, list->positionOf(k))
                << when << ": item " << k;
            ASSERT_FLOAT_EQ(vertical() ? rect->rect().height : rect->rect().width, sizeOf(k))
                << when << ": item " << k;
            ASSERT_EQ(TextOf(view), "news " + std::to_string(data[static_cast<size_t>(k)]))
                << when << ": item " << k;
        }
    }
    // Every item that shows in the viewport has a shown view.
    void ExpectViewportCovered(const std::string& when) {
        const float from = scrolled();
        const float to = from + (vertical() ? 800.f : 800.f);
        std::vector<bool> held(static_cast<size_t>(list->count()), false);
        for (int slot = 0; slot < list->viewCount(); ++slot) {
            SceneObject* view = list->view(slot);
            if (view->activeSelf()) held[static_cast<size_t>(Held(view))] = true;
        }
        for (int32_t i = 0; i < list->count(); ++i) {
            const float start = vertical() ? -list->positionOf(i) : list->positionOf(i);
            if (start < to && start + sizeOf(i) > from) {
                ASSERT_TRUE(held[static_cast<size_t>(i)]) << when << ": item " << i << " in view";
            }
        }
    }
    // A flick toward the end (forward) or the start: five fast moves, release, half a second of
    // gliding; the views are checked after every frame.
    void Flick(bool forward, float speed = 150) {
        const float sign = forward ? 1.f : -1.f;
        // Moving the finger up (vertical) or left (horizontal) scrolls toward the end.
        const Vector2 step = vertical() ? Vector2(0, sign * speed) : Vector2(-sign * speed, 0);
        const Vector2 from =
            vertical() ? Vector2(300, forward ? 120 : 880) : Vector2(forward ? 880 : 120, 300);
        uitest::Finger finger(ui.world);
        auto check = [this] { ExpectViewsConsistent("fling frame " + std::to_string(frame++)); };
        finger.Down(from);
        check();
        finger.MoveBy(step, 5, check);
        finger.Up();
        check();
        for (int i = 0; i < 30; ++i) {
            ui.world.Step();
            check();
        }
    }
    void Settle() {
        for (int i = 0; i < 600 && scrollList.scroll->velocity() != Vector2::zero; ++i)
            ui.world.Step();
        ui.world.StepFrames(60);  // and any spring back past an end
    }

    uitest::UiWorld ui;
    uitest::ScrollList scrollList;
    EndlessScroll* list = nullptr;
    std::vector<int> data;
    std::vector<Dir> pulls;
    int fills = 0;
    int frame = 0;
};

TEST_F(EndlessList, LaysOutSizesPositionsAndThePoolOfViews) {
    struct Case {
        bool vertical;
        float length;     // content length
        int views;        // L
        float position3;  // offset of item 3
    };
    const Case cases[] = {
        {true, 10515, 12, -325},
        {false, 10515, 12, 325},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vertical ? "vertical" : "horizontal");
        Make(c.vertical, 100);
        const engine::Rect content = scrollList.content->rect();
        EXPECT_FLOAT_EQ(c.vertical ? content.height : content.width, c.length);
        EXPECT_EQ(list->viewCount(), c.views);
        EXPECT_FLOAT_EQ(list->positionOf(3), c.position3);
        ExpectViewsConsistent("after InitData");
        for (int slot = 0; slot < list->viewCount(); ++slot) {
            EXPECT_EQ(list->view(slot)->name(), std::to_string(slot));
        }
        Discard();
    }
}

TEST_F(EndlessList, FewerItemsThanViewsHideTheRest) {
    Make(true, 5);
    ASSERT_EQ(list->viewCount(), 12);
    for (int slot = 0; slot < 12; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(list->view(slot)->activeSelf(), slot < 5);
        if (slot < 5) EXPECT_EQ(list->view(slot)->name(), std::to_string(slot));
    }
    EXPECT_EQ(fills, 5);
}

// A flick costs a few frames; the views hold the right items at every one of them, and once the
// list rests every item in the viewport has its view.
TEST_F(EndlessList, FlingThroughTenThousandItemsBothWays) {
    for (bool verticalList : {true, false}) {
        SCOPED_TRACE(verticalList ? "vertical" : "horizontal");
        Make(verticalList, 10000);
        // Nothing is made or destroyed while scrolling: the same views under the content.
        std::vector<engine::Handle<SceneObject>> views;
        for (int slot = 0; slot < list->viewCount(); ++slot)
            views.emplace_back(list->view(slot));
        const int children = scrollList.content->childCount();
        const float end = 10000 * 105.f - 5 + 20 - 800;
        // A drag of three items a frame, far faster than one view per bucket, then held still:
        // the views must hold what shows.
        {
            uitest::Finger finger(ui.world);
            finger.Down(vertical() ? Vector2(300, 120) : Vector2(880, 300));
            finger.MoveBy(vertical() ? Vector2(0, 300) : Vector2(-300, 0), 10);
            finger.Hold(3);
            ExpectViewsConsistent("held after a fast drag");
            ExpectViewportCovered("held after a fast drag");
            finger.Up();
        }
        for (int i = 0; i < 2000 && scrolled() < end - 1; ++i) {
            Flick(true);
            if (HasFatalFailure()) return;
        }
        EXPECT_GE(scrolled(), end - 1) << "the flings reached the end";
        Settle();
        ExpectViewsConsistent("at the end");
        ExpectViewportCovered("at the end");
        for (int i = 0; i < 2000 && scrolled() > 1; ++i) {
            Flick(false);
            if (HasFatalFailure()) return;
        }
        EXPECT_LE(scrolled(), 1) << "the flings came back to the start";
        Settle();
        ExpectViewsConsistent("back at the start");
        ExpectViewportCovered("back at the start");
        EXPECT_EQ(list->view(0)->name(), "0");
        EXPECT_EQ(scrollList.content->childCount(), children);
        for (int slot = 0; slot < list->viewCount(); ++slot)
            EXPECT_EQ(views[static_cast<size_t>(slot)].get(), list->view(slot));
        Discard();
    }
}

// Slow drags: every bucket of scrolling moves at most one view, and the viewport stays covered
// after every frame.
TEST_F(EndlessList, SlowDragsKeepTheViewportCovered) {
    Make(true, 300);
    uitest::Finger finger(ui.world);
    fills = 0;
    for (int round = 0; round < 20; ++round) {
        finger.Down({300, 150});
        finger.MoveBy({0, 12}, 50, [this] {
            ExpectViewsConsistent("dragging on");
            ExpectViewportCovered("dragging on");
        });
        finger.Up();
        Settle();
    }
    EXPECT_GT(scrolled(), 5000);
    // A bucket is (100 - 10) / 1.8 = 50 units of scrolling; at most one view moves per bucket.
    EXPECT_LE(fills, static_cast<int>(scrolled() / 50) + 20);
    for (int round = 0; round < 20; ++round) {
        finger.Down({300, 850});
        finger.MoveBy({0, -12}, 50, [this] {
            ExpectViewsConsistent("dragging back");
            ExpectViewportCovered("dragging back");
        });
        finger.Up();
        Settle();
    }
}

// The view showing data item `id`, or none.
SceneObject* ShowingData(EndlessScroll* list, int id) {
    const std::string text = "news " + std::to_string(id);
    for (int slot = 0; slot < list->viewCount(); ++slot) {
        SceneObject* view = list->view(slot);
        if (!view->activeSelf()) continue;
        auto* label = view->transform()->Find("label")->sceneObject()->GetComponent<engine::Text>();
        if (label->text() == text) return view;
    }
    return nullptr;
}

// Screen position of a view's upper-left corner.
Vector2 ScreenTopLeft(const SceneObject* view) {
    const auto corners = view->rectTransform()->GetWorldCorners();
    return {corners[1].x, corners[1].y};
}

TEST_F(EndlessList, PullAtTheTopShowsLabelsAndLoadsInPlace) {
    Make(true, 50);
    list->OnPull = [this](Dir d) {
        pulls.push_back(d);
        data.insert(data.begin(), {1000, 1001, 1002, 1003, 1004});
        list->ApplyDataTo(static_cast<int32_t>(data.size()), 5, d);
    };
    ASSERT_NE(ShowingData(list, 0), nullptr);
    const Vector2 before = ScreenTopLeft(ShowingData(list, 0));
    engine::Text* label = list->TopLabel.get();
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->sceneObject()->activeSelf()) << "hidden until pulled";
    uitest::Finger finger(ui.world);

    // Pulled to about -100 (pull text), released: nothing.
    finger.Down({300, 500});
    finger.MoveBy({0, -10});
    while (scrolled() > -100)
        finger.MoveBy({0, -4});
    ASSERT_GT(scrolled(), -120);
    EXPECT_TRUE(label->sceneObject()->activeSelf());
    EXPECT_EQ(label->text(), "pull down to refresh");
    finger.Hold(40);
    finger.Up();
    EXPECT_TRUE(pulls.empty()) << "released before the release threshold";
    Settle();
    EXPECT_FALSE(label->sceneObject()->activeSelf());

    // Pulled past -120 (release text), released: one pull at the top.
    finger.Down({300, 500});
    finger.MoveBy({0, -10});
    while (scrolled() > -130)
        finger.MoveBy({0, -4});
    EXPECT_EQ(label->text(), "release to refresh");
    finger.Hold(40);
    finger.Up();
    ASSERT_EQ(pulls, std::vector<Dir>{Dir::Top});
    Settle();
    EXPECT_EQ(list->count(), 55);
    ExpectViewsConsistent("after loading at the top");
    ExpectViewportCovered("after loading at the top");
    ASSERT_NE(ShowingData(list, 0), nullptr);
    EXPECT_EQ(ScreenTopLeft(ShowingData(list, 0)), before) << "the old first item stays put";
    ASSERT_NE(ShowingData(list, 1004), nullptr) << "the new items are above it";
}

TEST_F(EndlessList, PullAtTheBottomLoadsInPlace) {
    Make(true, 50);
    list->OnPull = [this](Dir d) {
        pulls.push_back(d);
        for (int i = 0; i < 5; ++i)
            data.push_back(2000 + i);
        list->ApplyDataTo(static_cast<int32_t>(data.size()), 5, d);
    };
    const float end = 50 * 105.f - 5 + 20 - 800;
    list->MoveToSide(Dir::Bottom);  // rests exactly at the end: no pull
    Settle();
    ASSERT_NEAR(scrolled(), end, 0.5f);
    EXPECT_FALSE(list->BottomLabel->sceneObject()->activeSelf());
    ASSERT_NE(ShowingData(list, 49), nullptr);
    const Vector2 before = ScreenTopLeft(ShowingData(list, 49));
    uitest::Finger finger(ui.world);
    finger.Down({300, 300});
    finger.MoveBy({0, 10});
    while (scrolled() < end + 130)
        finger.MoveBy({0, 4});
    EXPECT_TRUE(list->BottomLabel->sceneObject()->activeSelf());
    EXPECT_EQ(list->BottomLabel->text(), "release for more");
    finger.Hold(40);
    finger.Up();
    ASSERT_EQ(pulls, std::vector<Dir>{Dir::Bottom});
    Settle();
    EXPECT_EQ(list->count(), 55);
    ExpectViewsConsistent("after loading at the bottom");
    ExpectViewportCovered("after loading at the bottom");
    ASSERT_NE(ShowingData(list, 49), nullptr);
    const Vector2 after = ScreenTopLeft(ShowingData(list, 49));
    EXPECT_NEAR(after.y, before.y, 0.5f) << "the old last item stays put";
    // The new items follow it.
    for (int i = 0; i < 20 && scrolled() < end + 5 * 105 - 1; ++i)
        Flick(true);
    Settle();
    EXPECT_NE(ShowingData(list, 2004), nullptr);
}

// The horizontal list pulled at both ends: the labels, one report per release, and the items
// on screen in place after extending (the start found with the recycling's sign change).
TEST_F(EndlessList, PullAtBothEndsOfAHorizontalList) {
    Make(false, 50);
    list->OnPull = [this](Dir d) {
        pulls.push_back(d);
        if (d == Dir::Left) {
            data.insert(data.begin(), {1000, 1001, 1002, 1003, 1004});
        } else {
            data.insert(data.end(), {2000, 2001, 2002, 2003, 2004});
        }
        list->ApplyDataTo(static_cast<int32_t>(data.size()), 5, d);
        ExpectViewsConsistent("right after extending");
        ExpectViewportCovered("right after extending");
    };
    const Vector2 first = ScreenTopLeft(ShowingData(list, 0));
    uitest::Finger finger(ui.world);
    finger.Down({500, 300});
    finger.MoveBy({10, 0});
    while (scrolled() > -130)
        finger.MoveBy({4, 0});
    ASSERT_TRUE(list->LeftLabel->sceneObject()->activeSelf());
    EXPECT_EQ(list->LeftLabel->text(), "release to refresh");
    finger.Hold(40);
    finger.Up();
    ASSERT_EQ(pulls, std::vector<Dir>{Dir::Left});
    Settle();
    ExpectViewsConsistent("after loading at the left");
    ExpectViewportCovered("after loading at the left");
    ASSERT_NE(ShowingData(list, 0), nullptr);
    EXPECT_NEAR(ScreenTopLeft(ShowingData(list, 0)).x, first.x, 0.5f);

    list->MoveToSide(Dir::Right);
    Settle();
    const float end = 55 * 105.f - 5 + 20 - 800;
    ASSERT_NEAR(scrolled(), end, 0.5f);
    EXPECT_FALSE(list->RightLabel->sceneObject()->activeSelf()) << "resting at the end: no pull";
    ASSERT_NE(ShowingData(list, 49), nullptr);
    const Vector2 last = ScreenTopLeft(ShowingData(list, 49));
    finger.Down({500, 300});
    finger.MoveBy({-10, 0});
    while (scrolled() < end + 130)
        finger.MoveBy({-4, 0});
    EXPECT_EQ(list->RightLabel->text(), "release for more");
    finger.Hold(40);
    finger.Up();
    ASSERT_EQ(pulls, (std::vector<Dir>{Dir::Left, Dir::Right}));
    Settle();
    ExpectViewsConsistent("after loading at the right");
    ExpectViewportCovered("after loading at the right");
    ASSERT_NE(ShowingData(list, 49), nullptr);
    EXPECT_NEAR(ScreenTopLeft(ShowingData(list, 49)).x, last.x, 0.5f);
}

TEST_F(EndlessList, ScrollToAnEndAcceptsOneRequestPer500Ms) {
    Make(true, 100);
    const float end = 100 * 105.f - 5 + 20 - 800;
    list->MoveToSide(Dir::Bottom);
    ui.world.StepFrames(12);     // 200 ms
    list->MoveToSide(Dir::Top);  // ignored
    ui.world.StepFrames(10);
    EXPECT_NEAR(scrolled(), end, 5) << "the second request was ignored";
    ui.world.StepFrames(14);  // 600 ms after the first
    list->MoveToSide(Dir::Top);
    Settle();
    EXPECT_NEAR(scrolled(), 0, 0.5f);
    ExpectViewsConsistent("back at the top");
    ExpectViewportCovered("back at the top");
    EXPECT_EQ(list->view(0)->name(), "0");
}

// Whatever the frame rate, the animation ends at the end it was asked for (its progress steps
// by frame time and seldom lands on exactly 1).
TEST_F(EndlessList, ScrollToAnEndReachesItAtAnyFrameRate) {
    Make(true, 100);
    const float end = 100 * 105.f - 5 + 20 - 800;
    for (float fps : {60.f, 59.f, 45.f, 30.f, 24.f, 10.f}) {
        SCOPED_TRACE(fps);
        for (Dir d : {Dir::Bottom, Dir::Top}) {
            ui.world.StepFrames(40);  // past the 500 ms between requests
            list->MoveToSide(d);
            ui.world.StepFrames(static_cast<int>(fps), 1 / fps);
            Settle();
            EXPECT_NEAR(scrolled(), d == Dir::Bottom ? end : 0, 0.5f);
        }
    }
    ExpectViewsConsistent("after the animations");
}

TEST_F(EndlessList, RemovingAnItemKeepsTheItemsInView) {
    struct Case {
        const char* name;
        int scrollTo;  // item at the top before the removal
        int removed;
    };
    const Case cases[] = {
        {"in view, below L", 0, 2},
        {"in view, L or more", 30, 33},
        {"held, below the viewport", 0, 10},
        {"held by no view", 0, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(true, 100);
        if (c.scrollTo > 0) {
            // Down to the item by slow drags.
            uitest::Finger finger(ui.world);
            while (scrolled() < c.scrollTo * 105.f) {
                finger.Down({300, 150});
                finger.MoveBy({0, 12}, 50);
                finger.Up();
                Settle();
            }
        }
        const int before = list->count();
        data.erase(data.begin() + c.removed);
        list->Recycle(c.removed);
        if (c.removed < 50) ExpectViewportCovered("right after the removal");
        ui.world.Step();
        EXPECT_EQ(list->count(), before - 1);
        ExpectViewsConsistent("after the removal");
        if (c.removed < 50) ExpectViewportCovered("after the removal");
        EXPECT_EQ(ShowingData(list, c.removed), nullptr) << "the removed item is gone";
        Discard();
    }
}

TEST_F(EndlessList, ExtendingAShortListIsAnInitialisation) {
    Make(true, 5);
    data.insert(data.end(), {5, 6, 7});
    list->ApplyDataTo(8, 3, Dir::Bottom);
    EXPECT_EQ(scrolled(), 0);
    for (int slot = 0; slot < 12; ++slot) {
        EXPECT_EQ(list->view(slot)->activeSelf(), slot < 8) << slot;
    }
    ExpectViewsConsistent("after extending");
    Discard();

    // Extending at the start by nothing, at the start of a long list: no earlier item exists, so
    // the views start at item 0 (not at item 1, which would take item 0's view away).
    Make(true, 50);
    list->ApplyDataTo(50, 0, Dir::Top);
    ExpectViewsConsistent("after extending by nothing");
    ExpectViewportCovered("after extending by nothing");
    EXPECT_EQ(list->view(0)->name(), "0");
}

TEST_F(EndlessList, HidingRefillingAndRebuildingTheViews) {
    Make(true, 20);
    list->RecycleAll();
    EXPECT_EQ(list->count(), 0);
    for (int slot = 0; slot < list->viewCount(); ++slot)
        EXPECT_FALSE(list->view(slot)->activeSelf());
    ui.world.StepFrames(3);  // nothing to recycle
    list->InitData(20);
    data[3] = 333;
    fills = 0;
    list->UpdateVisible();
    EXPECT_EQ(fills, 12) << "every shown view refilled with the item named on it";
    EXPECT_EQ(TextOf(list->view(3)), "news 333");
    engine::Handle<SceneObject> old(list->view(0));
    fills = 0;
    list->RefreshViews();
    ui.world.Step();
    EXPECT_FALSE(old) << "the old views are destroyed";
    EXPECT_EQ(list->viewCount(), 12) << "made anew";
    EXPECT_EQ(list->count(), 0) << "the next InitData is the caller's";
    EXPECT_EQ(fills, 0) << "new, unfilled views";
    for (int slot = 0; slot < list->viewCount(); ++slot)
        EXPECT_FALSE(list->view(slot)->activeSelf()) << "slot " << slot;
    ui.world.StepFrames(3);  // nothing to recycle
    list->InitData(20);
    ExpectViewsConsistent("after the rebuild");
    list->Clear();
    EXPECT_EQ(list->viewCount(), 0);
    EXPECT_EQ(list->count(), 0);
    ui.world.StepFrames(2);
}

// What the rules leave open or get wrong, decided: a first initialisation without items, items
// of size 0, a first item no longer than the top padding, and the horizontal list's return to
// its start.
TEST_F(EndlessList, EdgeCasesOfTheLayout) {
    Make(true, 0);
    EXPECT_EQ(list->viewCount(), 0) << "no views without items";
    EXPECT_FLOAT_EQ(scrollList.content->rect().height, 20) << "the paddings only";
    ui.world.StepFrames(2);
    for (int i = 0; i < 10; ++i)
        data.push_back(i);
    list->InitData(10);
    EXPECT_EQ(list->viewCount(), 12) << "made by the first initialisation with items";
    Discard();

    Make(true, 10, [](int32_t) { return 0; });
    EXPECT_EQ(list->viewCount(), 800 + 4) << "an average below 1 counts as 1";
    Discard();

    // The bucket's divisor, first height minus TopPadding, is 0 here.
    Make(true, 200, [](int32_t i) { return i == 0 ? 10 : 100; });
    uitest::Finger finger(ui.world);
    finger.Down({300, 150});
    finger.MoveBy({0, 12}, 50,
                  [this] { ExpectViewsConsistent("first item as long as the padding"); });
    finger.Up();
    Settle();
    ExpectViewportCovered("first item as long as the padding");
    Discard();

    for (bool verticalList : {true, false}) {
        SCOPED_TRACE(verticalList ? "vertical" : "horizontal");
        Make(verticalList, 200);
        for (int i = 0; i < 5; ++i)
            Flick(true);
        Settle();
        ASSERT_NE(list->view(0)->name(), "0");
        // A jump back to the start by game code: the list starts over from item 0.
        if (verticalList) {
            scrollList.scroll->SetVerticalNormalizedPosition(1);
        } else {
            scrollList.scroll->SetHorizontalNormalizedPosition(0);
        }
        ui.world.StepFrames(2);
        EXPECT_EQ(list->view(0)->name(), "0");
        EXPECT_EQ(list->firstHeldItem(), 0);
        ExpectViewsConsistent("after the jump to the start");
        ExpectViewportCovered("after the jump to the start");
        Discard();
    }
}

TEST_F(EndlessList, GameCallbacksThatThrowOrDestroyTheList) {
    Make(true, 100);
    list->OnFill = [](int32_t i, SceneObject*) {
        if (i == 13) throw std::runtime_error("bad item");
    };
    uitest::Finger finger(ui.world);
    finger.Down({300, 150});
    finger.MoveBy({0, 12}, 40);
    finger.Up();
    Settle();
    EXPECT_TRUE(ui.world.log().Contains(engine::LogLevel::Error, "EndlessScroll OnFill: bad item"));

    // Views destroyed by other code are passed over.
    list->OnFill = {};
    engine::DestroyImmediate(list->view(0));
    engine::DestroyImmediate(list->view(5));
    const std::string before = list->view(1)->name();
    for (float dy : {12.f, -12.f}) {
        finger.Down({300, dy > 0 ? 150.f : 850.f});
        finger.MoveBy({0, dy}, 40);
        finger.Up();
        Settle();
        if (dy > 0) EXPECT_NE(list->view(1)->name(), before) << "the other views go on recycling";
    }
    list->Recycle(3);
    list->UpdateVisible();

    const engine::Handle<SceneObject> owner(scrollList.list->sceneObject());
    list->OnFill = [owner](int32_t, SceneObject*) { engine::DestroyImmediate(owner.get()); };
    list->InitData(100);  // the first fill destroys the list
    EXPECT_FALSE(owner);
    scrollList = {};
    ui.world.StepFrames(2);
}

// A fill callback that changes the list itself (a reload that comes in while a view is filled):
// the list ends consistent with what the callback left, while a finger drags and flings it.
TEST_F(EndlessList, AFillCallbackThatChangesTheList) {
    struct Case {
        const char* what;
        std::function<void(EndlessScroll&)> change;
        int32_t countAfter, countAfterTwice;
    };
    const Case cases[] = {
        {"reloads fewer items", [](EndlessScroll& l) { l.InitData(3); }, 3, 3},
        {"reloads no items", [](EndlessScroll& l) { l.InitData(0); }, 0, 0},
        {"removes an item", [](EndlessScroll& l) { l.Recycle(0); }, 99, 98},
        {"hides all", [](EndlessScroll& l) { l.RecycleAll(); }, 0, 0},
        {"clears the views", [](EndlessScroll& l) { l.Clear(); }, 0, 0},
        {"rebuilds the views", [](EndlessScroll& l) { l.RefreshViews(); }, 0, 0},
        {"reloads more items", [](EndlessScroll& l) { l.InitData(150); }, 150, 150},
        {"extends at the end", [](EndlessScroll& l) { l.ApplyDataTo(150, 50, Dir::Bottom); }, 150,
         150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(true, 100);
        for (int i = 100; i < 150; ++i)
            data.push_back(i);
        bool once = true;
        const auto fill = list->OnFill;
        list->OnFill = [&, fill](int32_t i, SceneObject* view) {
            fill(i, view);
            if (!std::exchange(once, false)) return;
            c.change(*list);
        };
        list->InitData(100);  // the first fill changes the list
        EXPECT_EQ(list->count(), c.countAfter);
        if (list->count() > 0) ExpectViewsConsistent(std::string(c.what) + ", at once");
        once = true;
        uitest::Finger finger(ui.world);
        finger.Down({300, 150});
        finger.MoveBy({0, 40}, 20);
        finger.Up();
        Settle();
        EXPECT_EQ(list->count(), c.countAfterTwice);
        list->OnFill = fill;
        if (list->count() > 0) {
            ExpectViewsConsistent(c.what);
            Flick(true);
            Settle();
            ExpectViewportCovered(c.what);
        }
        Discard();
    }
}

// A size callback that destroys the list (its object or the component) or reloads it while the
// list measures its items, in each operation that measures them: measuring stops there, and after
// a reload the list holds what the reload laid out, in both directions.
TEST_F(EndlessList, ASizeCallbackThatDestroysOrReloadsTheList) {
    struct Operation {
        const char* what;
        std::function<void(EndlessScroll&)> run;
    };
    const Operation operations[] = {
        {"initialising", [](EndlessScroll& l) { l.InitData(100); }},
        {"extending", [](EndlessScroll& l) { l.ApplyDataTo(150, 50, Dir::Bottom); }},
        {"removing", [](EndlessScroll& l) { l.Recycle(3); }},
    };
    enum class Change { DestroyObject, DestroyComponent, Reload };
    for (bool verticalList : {true, false}) {
        for (const Operation& op : operations) {
            for (Change change :
                 {Change::DestroyObject, Change::DestroyComponent, Change::Reload}) {
                SCOPED_TRACE(std::string(verticalList ? "vertical, " : "horizontal, ") + op.what +
                             ", change " + std::to_string(static_cast<int>(change)));
                Make(verticalList, 100);
                for (int i = 100; i < 150; ++i)
                    data.push_back(i);
                const engine::Handle<SceneObject> owner(scrollList.list->sceneObject());
                const engine::Handle<EndlessScroll> component(list);
                int calls = 0;
                (verticalList ? list->OnHeight : list->OnWidth) = [&](int32_t) {
                    if (++calls != 50) return 100;
                    if (change == Change::DestroyObject) engine::DestroyImmediate(owner.get());
                    if (change == Change::DestroyComponent) engine::DestroyImmediate(list);
                    if (change == Change::Reload) list->InitData(10);  // its own 50th call is later
                    return 100;
                };
                op.run(*list);
                if (change != Change::Reload) {
                    EXPECT_FALSE(component);
                    if (!owner) scrollList = {};
                    ui.world.StepFrames(2);
                    Discard();
                    continue;
                }
                ASSERT_EQ(list->count(), 10);
                for (int32_t i = 0; i < 10; ++i) {
                    const float at = 10.f + 105.f * static_cast<float>(i);
                    EXPECT_FLOAT_EQ(list->positionOf(i), verticalList ? -at : at) << i;
                }
                ExpectViewsConsistent("after the reload");
                Flick(true);
                Settle();
                ExpectViewportCovered("after the reload and a fling");
                Discard();
            }
        }
    }
}

// Other code destroys the content (with the views on it): the operations that lay the views out
// warn and do nothing, the others pass over the destroyed views, and the frames go on.
TEST_F(EndlessList, ADestroyedContentIsPassedOverWithAWarning) {
    struct Operation {
        const char* what;
        std::function<void(EndlessScroll&)> run;
        bool warns;
    };
    const Operation operations[] = {
        {"InitData", [](EndlessScroll& l) { l.InitData(50); }, true},
        {"ApplyDataTo", [](EndlessScroll& l) { l.ApplyDataTo(150, 50, Dir::Top); }, true},
        {"Recycle", [](EndlessScroll& l) { l.Recycle(3); }, true},
        {"RefreshViews", [](EndlessScroll& l) { l.RefreshViews(); }, true},
        {"UpdateVisible", [](EndlessScroll& l) { l.UpdateVisible(); }, false},
        {"RecycleAll", [](EndlessScroll& l) { l.RecycleAll(); }, false},
        {"Clear", [](EndlessScroll& l) { l.Clear(); }, false},
        {"MoveToSide", [](EndlessScroll& l) { l.MoveToSide(Dir::Bottom); }, false},
    };
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.what);
        Make(true, 100);
        engine::DestroyImmediate(scrollList.content->sceneObject());
        scrollList.content = nullptr;
        const int before = ui.world.log().Count(engine::LogLevel::Warning, "content was destroyed");
        op.run(*list);
        EXPECT_EQ(ui.world.log().Count(engine::LogLevel::Warning, "content was destroyed"),
                  before + (op.warns ? 1 : 0));
        uitest::Finger finger(ui.world);
        finger.Down({300, 150});
        finger.MoveBy({0, 40}, 10);
        finger.Up();
        ui.world.StepFrames(30);
        Discard();
    }
}

// Game code that tidies the viewport may destroy the pull labels; pulling then shows none and
// still reports the pull.
TEST_F(EndlessList, PullLabelsDestroyedByOtherCodeArePassedOver) {
    for (bool verticalList : {true, false}) {
        SCOPED_TRACE(verticalList ? "vertical" : "horizontal");
        Make(verticalList, 5);
        for (engine::Text* label : {list->TopLabel.get(), list->BottomLabel.get(),
                                    list->LeftLabel.get(), list->RightLabel.get()}) {
            if (label) engine::DestroyImmediate(label->sceneObject());
        }
        uitest::Finger finger(ui.world);
        const Vector2 pull = verticalList ? Vector2(0, -8) : Vector2(8, 0);
        const Vector2 from = verticalList ? Vector2(300, 500) : Vector2(500, 300);
        for (float sign : {1.f, -1.f}) {
            finger.Down(from);
            finger.MoveBy(pull * sign, 40);
            finger.Hold(40);
            finger.Up();
            Settle();
        }
        EXPECT_EQ(pulls.size(), 2u);
        Discard();
    }
}

// The list's data changing under the finger or under a fling, and game code putting the content
// where no item is: the views end consistent with the data and cover the viewport.
TEST_F(EndlessList, DataAndPlacesChangingUnderTheFinger) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        std::function<void()> during;  // once, in the middle of a drag or a glide
        bool whileGliding;
    };
    const Case cases[] = {
        {"emptied while dragged", [this] { list->InitData(0); }, false},
        {"emptied while gliding", [this] { list->InitData(0); }, true},
        {"reset to one item while gliding", [this] { list->InitData(1); }, true},
        {"reset to 30 items while dragged", [this] { list->InitData(30); }, false},
        {"items removed one by one while dragged",
         [this] {
             while (list->count() > 2)
                 list->Recycle(list->count() - 1);
         },
         false},
        {"content at NaN",
         [this, nan] {
             scrollList.content->SetAnchoredPosition({0, nan});
         },
         true},
        {"content at infinity",
         [this, inf] {
             scrollList.content->SetAnchoredPosition({0, inf});
         },
         true},
        {"content far past the end",
         [this] {
             scrollList.content->SetAnchoredPosition({0, 1e30f});
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(true, 1000);
        uitest::Finger finger(ui.world);
        finger.Down({300, 150});
        finger.MoveBy({0, 60}, 10);
        if (!c.whileGliding) c.during();
        finger.MoveBy({0, 60}, 10);
        finger.Up();
        ui.world.StepFrames(5);
        if (c.whileGliding) c.during();
        Settle();
        if (!std::isfinite(scrolled()) || scrolled() > 1e6f) {
            scrollList.content->SetAnchoredPosition({0, 0});
            ui.world.StepFrames(3);
        }
        ExpectViewsConsistent(c.what);
        if (list->count() > 0) ExpectViewportCovered(c.what);
        Discard();
    }
}

}  // namespace
}  // namespace keel
