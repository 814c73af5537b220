// The scene, pointer and UI helpers of the utility class: hierarchy walks, list refill, event
// binding, pointer tests, drawing layers, tween-driven texts and bars, timers, the list pool.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "engine/Errors.h"
#include "engine/Scene.h"
#include "engine/SceneManager.h"
#include "engine/camera/Camera.h"
#include "engine/tween/Tweener.h"
#include "engine/ui/Button.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Text.h"
#include "support/UIFixture.h"
#include "util/UtilsExtend.h"

namespace keel {
namespace {

using engine::SceneObject;
using engine::Transform;
using engine::UIEventType;
using engine::Vector2;
using engine::uitest::UIScene;

// ---- hierarchy ----

// root -> A (A1, A2), B
struct Tree {
    // Members are initialised in the order they are declared, so the world exists before the first
    // object and each parent before its children.
    engine::test::World world;
    SceneObject* root = SceneObject::Create("root");
    SceneObject* a = SceneObject::Create("A", root->transform());
    SceneObject* a1 = SceneObject::Create("A1", a->transform());
    SceneObject* a2 = SceneObject::Create("A2", a->transform());
    SceneObject* b = SceneObject::Create("B", root->transform());
};

TEST(SceneHelpers, FindAllChildIsPostOrderAndAFalseEndsOnlyItsLevel) {
    struct Case {
        const char* falseAt;
        std::vector<std::string> visited;
    };
    // False at A1 skips its sibling A2, but A itself and B still follow, because the level above
    // goes on. False at A skips B, the only sibling left. False at A2 or B changes nothing, as
    // each is the last of its level.
    const Case cases[] = {
        {"", {"A1", "A2", "A", "B"}}, {"A1", {"A1", "A", "B"}},      {"A2", {"A1", "A2", "A", "B"}},
        {"A", {"A1", "A2", "A"}},     {"B", {"A1", "A2", "A", "B"}},
    };
    for (const auto& c : cases) {
        Tree t;
        std::vector<std::string> visited;
        const std::string stop = c.falseAt;
        UtilsExtend::FindAllChild(t.root, [&](Transform* x) {
            visited.push_back(x->sceneObject()->name());
            return x->sceneObject()->name() != stop;
        });
        EXPECT_EQ(visited, c.visited) << "false at " << c.falseAt;
    }
    Tree t;
    UtilsExtend::FindAllChild(t.root, nullptr);  // returns at once
    // The cast picks the Transform overload; a bare nullptr would fit the SceneObject one as well.
    UtilsExtend::FindAllChild(static_cast<Transform*>(nullptr), [](Transform*) { return true; });
}

TEST(SceneHelpers, AllChildVisitsDirectChildrenOnly) {
    Tree t;
    std::vector<std::string> seen;
    // A callback without a result gets the form that visits all direct children; one returning
    // bool, as below, gets the form that can stop early.
    UtilsExtend::AllChild(t.root->transform(),
                          [&](Transform* x) { seen.push_back(x->sceneObject()->name()); });
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "B"}));
    seen.clear();
    UtilsExtend::AllChild(t.a->transform(), [&](Transform* x) {
        seen.push_back(x->sceneObject()->name());
        return false;
    });
    EXPECT_EQ(seen, std::vector<std::string>{"A1"}) << "the predicate form stops at false";
    // A null literal and an empty ChildAction are both accepted as nothing to do.
    UtilsExtend::AllChild(t.root->transform(), nullptr);
    UtilsExtend::AllChild(t.root->transform(), UtilsExtend::ChildAction());
}

TEST(SceneHelpers, AWalkEndsWhenItsCallbackDestroysTheParent) {
    Tree t;
    int calls = 0;
    // The first call destroys the root together with A and B, so the walk must notice this and not
    // go on to B.
    UtilsExtend::AllChild(t.root->transform(), [&](Transform*) {
        ++calls;
        DestroyImmediate(t.root);
    });
    EXPECT_EQ(calls, 1);
    Tree u;
    std::vector<std::string> seen;
    UtilsExtend::FindAllChild(u.root, [&](Transform* x) {
        seen.push_back(x->sceneObject()->name());
        // Destroying A from within its first child takes A2 away and also A's own visit, which
        // would have come after its children. Root is untouched, so its level moves on to B.
        if (x->sceneObject()->name() == "A1") DestroyImmediate(u.a);
        return true;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"A1", "B"}))
        << "A's level ends with A; the level above goes on";
}

TEST(SceneHelpers, GetAllChildInSceneStopsAtARootWithoutChildren) {
    engine::test::World world;
    SceneObject* first = SceneObject::Create("first");
    SceneObject::Create("x", first->transform());
    // Roots are scanned in the order they were created, so this childless one stands between the
    // two that have children.
    SceneObject::Create("empty");
    SceneObject* third = SceneObject::Create("third");
    SceneObject::Create("y", third->transform());
    std::vector<std::string> seen;
    UtilsExtend::GetAllChildInScene([&](Transform* x) {
        seen.push_back(x->sceneObject()->name());
        return true;
    });
    EXPECT_EQ(seen, std::vector<std::string>{"x"}) << "\"empty\" ends the scan before \"third\"";

    seen.clear();
    // With the childless root gone the scan would now reach third, but the callback destroys that
    // one while first is being walked.
    DestroyImmediate(SceneObject::Find("empty"));
    UtilsExtend::GetAllChildInScene([&](Transform* x) {
        seen.push_back(x->sceneObject()->name());
        if (x->sceneObject()->name() == "x") DestroyImmediate(third);
        return true;
    });
    EXPECT_EQ(seen, std::vector<std::string>{"x"}) << "a root destroyed on the way is passed over";
    // Made again because the scan above destroyed it, and the lookup by name needs a living root.
    third = SceneObject::Create("third");
    SceneObject::Create("y", third->transform());
    EXPECT_EQ(UtilsExtend::GetRootObjInScene("third"), third);
    EXPECT_EQ(UtilsExtend::GetRootObjInScene("x"), nullptr) << "roots only";
    EXPECT_EQ(UtilsExtend::GetRootObjInScene("nobody"), nullptr);
}

TEST(SceneHelpers, CloseAllChild) {
    Tree t;
    // The result is the number of direct children dealt with. False only deactivates them, true
    // destroys them.
    EXPECT_EQ(UtilsExtend::CloseAllChild(t.root->transform(), false), 2);
    EXPECT_FALSE(t.a->activeSelf());
    EXPECT_FALSE(t.b->activeSelf());
    EXPECT_EQ(UtilsExtend::CloseAllChild(t.root->transform(), true), 2)
        << "destroyed children still count until the frame ends";
    t.world.Step();
    EXPECT_EQ(t.root->transform()->childCount(), 0);
    // A null parent is an error here, unlike in the walks above, which simply return.
    EXPECT_THROW(UtilsExtend::CloseAllChild(nullptr, false), engine::NullReferenceError);
}

// ---- list refill ----

struct ListView {
    engine::test::World world;
    // The list parent is made after the world and before the constructor body fills it, so the
    // items can be created straight under it.
    SceneObject* content = SceneObject::CreateUI("content");
    std::vector<SceneObject*> items;
    explicit ListView(int n) {
        for (int i = 0; i < n; ++i)
            items.push_back(
                SceneObject::CreateUI("item" + std::to_string(i), content->transform()));
    }
    // One character for each child in sibling order, 1 for active and 0 for inactive, so a whole
    // list state can be compared at once, as in "10000".
    std::string Active() const {
        std::string s;
        for (auto& child : content->childObjects())
            s += child->activeSelf() ? '1' : '0';
        return s;
    }
};

TEST(SceneHelpers, ReloadViewListReusesChildren) {
    ListView v(5);
    std::vector<std::string> filled;
    auto fill = [&](Transform* t) { filled.push_back(t->sceneObject()->name()); };
    Transform* content = v.content->transform();
    // Index 0 begins a new refill: child 0 is shown and filled, and the other four, active until
    // now, are switched off. The result is the index for the next item.
    EXPECT_EQ(UtilsExtend::ReloadViewListWithOldChild(content, 0, fill), 1);
    EXPECT_EQ(v.Active(), "10000");
    // The pointer form advances the index itself, so two calls take it from 1 to 3 and show
    // children 1 and 2.
    int index = 1;
    UtilsExtend::ReloadViewListWithOldChild(content, &index, fill);
    UtilsExtend::ReloadViewListWithOldChild(content, &index, fill);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(v.Active(), "11100");
    // Index 5 is one past the five children, so a sixth is made. Children 3 and 4 stay off,
    // because the call touches only the child at its index, which gives "111001".
    EXPECT_EQ(UtilsExtend::ReloadViewListWithOldChild(content, 5, fill), 6);
    EXPECT_EQ(v.Active(), "111001");
    EXPECT_EQ(filled, (std::vector<std::string>{"item0", "item1", "item2", "item0"}))
        << "the sixth item is a copy of the template, child 0";
    EXPECT_EQ(content->GetChild(5)->localPosition().x, v.items[0]->transform()->localPosition().x);

    // Starting again at 0 hides the rest, the copied sixth child included, but removes none of
    // them.
    UtilsExtend::ReloadViewListWithOldChild(content, 0, nullptr);  // no action is fine
    EXPECT_EQ(v.Active(), "100000");
}

TEST(SceneHelpers, ReloadViewListWithATemplateAndFromEmpty) {
    ListView v(0);
    // The template stands outside the list, so an empty list can still be filled from it. The copy
    // keeps the template's name and its scale of 2 under the new parent.
    SceneObject* templ = SceneObject::CreateUI("row");
    templ->transform()->SetLocalScale({2, 2, 2});
    Transform* content = v.content->transform();
    EXPECT_EQ(UtilsExtend::ReloadViewListWithOldChild(content, 0, templ->transform(), nullptr), 1);
    ASSERT_EQ(content->childCount(), 1);
    EXPECT_EQ(content->GetChild(0)->sceneObject()->name(), "row");
    EXPECT_EQ(content->GetChild(0)->localScale().x, 2) << "local placement kept";
    // Without a template the list's own child 0 is what gets copied, and here there is none.
    EXPECT_THROW(UtilsExtend::ReloadViewListWithOldChild(SceneObject::CreateUI("bare")->transform(),
                                                         0, nullptr),
                 engine::IndexError)
        << "no template and no child";
}

TEST(SceneHelpers, ReloadViewWithCount) {
    ListView v(5);
    Transform* content = v.content->transform();
    // Switches on the first 3 of the 5 children and switches off the other two.
    EXPECT_EQ(UtilsExtend::ReloadViewWithCount(content, 3), 3);
    EXPECT_EQ(v.Active(), "11100");
    // Two children are missing for a count of 7, so two are added and all seven are active.
    EXPECT_EQ(UtilsExtend::ReloadViewWithCount(content, 7), 7);
    EXPECT_EQ(v.Active(), "1111111");
    // A count of 0 hides all seven but keeps them for reuse, hence seven zeros and not an empty
    // string.
    EXPECT_EQ(UtilsExtend::ReloadViewWithCount(content, 0), 0);
    EXPECT_EQ(v.Active(), "0000000");
    Transform* empty = SceneObject::CreateUI("empty")->transform();
    // Nothing has to be copied for a count of 0, so an empty list is fine; a count of 2 needs a
    // child to copy and throws.
    EXPECT_EQ(UtilsExtend::ReloadViewWithCount(empty, 0), 0);
    EXPECT_THROW(UtilsExtend::ReloadViewWithCount(empty, 2), engine::IndexError);
}

// ---- event binding ----

TEST(SceneHelpers, OnEventBindsOneCallbackPerType) {
    UIScene s;
    SceneObject* box = s.AddBox("box", s.AddCanvas("c"), {0, 0}, {100, 100});
    std::vector<std::string> got;
    UtilsExtend::OnEvent(box->transform(), UIEventType::PointerClick,
                         [&](engine::UIEventData&) { got.push_back("first"); });
    // The second binding for the same event type takes the place of the first, so "first" must
    // never be recorded. It also goes through the SceneObject overload, which has to reach the
    // same trigger as the Transform one.
    UtilsExtend::OnEvent(box, UIEventType::PointerClick, [&](engine::UIEventData& d) {
        got.push_back("second at " + std::to_string(static_cast<int>(d.pointer()->position.x)));
    });
    UtilsExtend::OnEvent(box, UIEventType::PointerDown,
                         [&](engine::UIEventData&) { got.push_back("down"); });
    auto* trigger = box->GetComponent<engine::PointerEventTrigger>();
    // Two entries after three bindings: the click, bound twice, and the press.
    ASSERT_EQ(trigger->entries().size(), 2u);
    EXPECT_EQ(trigger->entries()[0].eventType, UIEventType::PointerClick)
        << "the replacement keeps the entry's place";
    // The press fires at once and the click only on release over the same box, which gives the
    // order down, then second.
    s.Down({10, 10});
    s.Up();
    EXPECT_EQ(got, (std::vector<std::string>{"down", "second at 10"}));

    // Removes the one entry of that type and hands back the transform it was given, so calls can
    // be chained.
    EXPECT_EQ(UtilsExtend::EventCancel(box->transform(), UIEventType::PointerClick),
              box->transform());
    ASSERT_EQ(trigger->entries().size(), 1u);
    EXPECT_EQ(trigger->entries()[0].eventType, UIEventType::PointerDown);
    UtilsExtend::EventCancel(box->transform(), UIEventType::Drop);  // none of that type: fine
    EXPECT_EQ(trigger->entries().size(), 1u);

    // False empties the trigger but leaves the component on the object; true, further down,
    // removes the component itself.
    UtilsExtend::EventCancel(box->transform(), false);
    EXPECT_TRUE(trigger->entries().empty());
    EXPECT_EQ(box->GetComponent<engine::PointerEventTrigger>(), trigger);
    UtilsExtend::EventCancel(box->transform(), true);
    EXPECT_EQ(box->GetComponent<engine::PointerEventTrigger>(), nullptr) << "destroyed at once";

    // An object that never had a trigger: both forms must return quietly, and neither may add a
    // trigger just to clear it.
    SceneObject* plain = SceneObject::CreateUI("plain");
    EXPECT_EQ(UtilsExtend::EventCancel(plain->transform(), UIEventType::PointerClick),
              plain->transform());
    EXPECT_EQ(UtilsExtend::EventCancel(plain->transform(), true), plain->transform());
    EXPECT_TRUE(plain->GetComponents<engine::Component>().size() == 1u) << "nothing added";

    EXPECT_THROW(UtilsExtend::OnEvent(static_cast<Transform*>(nullptr), UIEventType::Drag, {}),
                 engine::NullReferenceError);
    UtilsExtend::OnEvent(plain, UIEventType::PointerClick, nullptr);  // bound, skipped when fired
    EXPECT_EQ(plain->GetComponent<engine::PointerEventTrigger>()->entries().size(), 1u);
}

TEST(SceneHelpers, ACallbackMayCancelItsOwnBinding) {
    UIScene s;
    SceneObject* box = s.AddBox("box", s.AddCanvas("c"), {0, 0}, {100, 100});
    int clicks = 0;
    // The callback destroys the trigger that is calling it, so the dispatch has to survive losing
    // its own entry. The second press and release then find no binding, and the count stays at 1.
    UtilsExtend::OnEvent(box, UIEventType::PointerClick, [&](engine::UIEventData&) {
        ++clicks;
        UtilsExtend::EventCancel(box->transform(), true);
    });
    s.Down({10, 10});
    s.Up();
    s.Down({10, 10});
    s.Up();
    EXPECT_EQ(clicks, 1);
}

// ---- pointer ----

TEST(SceneHelpers, IsPointOverUI) {
    {
        // This world has no UI scene. The inner block ends it before UIScene sets up its own.
        engine::test::World world;
        EXPECT_FALSE(UtilsExtend::IsPointOverUI(Vector2(10, 10))) << "no event system";
    }
    UIScene s;
    s.AddBox("box", s.AddCanvas("c"), {0, 0}, {100, 100});
    EXPECT_TRUE(UtilsExtend::IsPointOverUI(Vector2(10, 10)));
    // The Vector3 form uses x and y only; the point is just inside the 100 by 100 box, and the
    // depth of 5 plays no part.
    EXPECT_TRUE(UtilsExtend::IsPointOverUI(engine::Vector3(99, 99, 5)));
    EXPECT_FALSE(UtilsExtend::IsPointOverUI(Vector2(150, 10)));
}

TEST(SceneHelpers, CurClickPositionAndTheSelection) {
    UIScene s;
    SceneObject* panel = s.AddBox("panel", s.AddCanvas("c"), {100, 50}, {200, 200});
    engine::Input::MoveMouse({130, 70});
    s.world.Step();
    // Without a camera the result is the pointer position relative to the panel: (130, 70) minus
    // (100, 50) is (30, 20).
    Vector2 p = UtilsExtend::CurClickPosition(panel->transform(), false);
    EXPECT_FLOAT_EQ(p.x, 30);
    EXPECT_FLOAT_EQ(p.y, 20);
    // The mouse stays at (130, 70) while the touch is at (150, 60), so (50, 10) can only come from
    // the touch.
    s.Down({150, 60});
    p = UtilsExtend::CurClickPosition(panel->transform(), false);
    EXPECT_FLOAT_EQ(p.x, 50) << "a touch wins over the mouse";
    EXPECT_FLOAT_EQ(p.y, 10);
    EXPECT_THROW(UtilsExtend::CurClickPosition(panel->transform(), true),
                 engine::NullReferenceError)
        << "no main camera";
    SceneObject* eye = SceneObject::Create("eye");
    // The tag is what makes this the main camera, whose absence caused the error just above.
    eye->SetTag("MainCamera");
    auto* camera = eye->AddComponent<engine::Camera>();
    camera->SetOrthographic(true);
    // The orthographic size is half the visible height, so 360 shows 720 units over the 720 pixels
    // of the screen. With the camera at its centre, (640, 360), pixel (150, 60) is world point
    // (150, 60), and less the panel's (100, 50) that is (50, 10).
    camera->SetOrthographicSize(360);
    eye->transform()->SetPosition({640, 360, -10});
    p = UtilsExtend::CurClickPosition(panel->transform(), true);
    EXPECT_NEAR(p.x, 50, 1e-3) << "an orthographic camera over the screen maps pixels to units";
    EXPECT_NEAR(p.y, 10, 1e-3);
    camera->SetOrthographic(false);  // 60 degrees; the panel's plane is 10 in front
    eye->transform()->SetPosition({0, 0, -10});
    engine::Input::TouchMove(0, {640 + 320, 360});  // half way to the right edge
    s.world.Step();
    // Half the visible width at distance 10: 10 times tan 30 degrees is about 5.77, times 1280/720
    // about 10.26. The touch is half way to the edge, so it meets the plane at x of about 5.13, or
    // -94.87 relative to the panel. Its height is the centre line, y 0, hence -50.
    const float halfWidth = 10 * std::tan(30 * 3.14159265f / 180) * 1280.0f / 720;
    p = UtilsExtend::CurClickPosition(panel->transform(), true);
    EXPECT_NEAR(p.x, halfWidth / 2 - 100, 1e-2) << "a perspective camera: where the ray meets "
                                                   "the panel's plane";
    EXPECT_NEAR(p.y, -50, 1e-2);
    s.Up();

    // The panel has been touched, but it is no button and did not become the selection. Only the
    // click on the button below selects something.
    EXPECT_EQ(UtilsExtend::GetClickObj(), nullptr);
    SceneObject* button = s.AddBox("button", s.AddCanvas("d"), {600, 600}, {50, 50});
    button->AddComponent<engine::Button>();
    s.Down({610, 610});
    s.Up();
    EXPECT_EQ(UtilsExtend::GetClickObj(), button);
}

// ---- layers and components ----

TEST(SceneHelpers, OverLayerLiftsAnElementAboveOtherCanvases) {
    UIScene s;
    // Both boxes cover the same area and the other canvas has the higher order, so at first the
    // press never reaches low.
    SceneObject* low = s.AddBox("low", s.AddCanvas("low canvas", 0), {0, 0}, {100, 100});
    s.AddBox("high", s.AddCanvas("high canvas", 5), {0, 0}, {100, 100});
    s.RecordPointer(low);
    s.Down({10, 10});
    s.Up();
    EXPECT_TRUE(s.Take().empty());
    // Order 9 beats the other canvas's 5. The element gets a canvas of its own for this, and a
    // raycaster so that this canvas can receive the pointer.
    UtilsExtend::OverLayer(low->transform(), 9);
    auto* canvas = low->GetComponent<engine::Canvas>();
    ASSERT_NE(canvas, nullptr);
    EXPECT_TRUE(canvas->overrideSorting());
    EXPECT_EQ(canvas->sortingOrder(), 9);
    s.Down({10, 10});
    s.Up();
    EXPECT_EQ(s.Take(), (std::vector<std::string>{"enter low", "down low", "init low", "up low",
                                                  "click low", "exit low"}));
    // The component counts below show that a repeated call reuses the canvas and raycaster and
    // does not stack up new ones.
    UtilsExtend::OverLayer(low->transform(), 3);  // again: the same canvas, a new order
    EXPECT_EQ(low->GetComponents<engine::Canvas>().size(), 1u);
    EXPECT_EQ(low->GetComponents<engine::UIRaycaster>().size(), 1u);

    UtilsExtend::DisableLayer(low->transform());
    EXPECT_NE(low->GetComponent<engine::Canvas>(), nullptr) << "destroyed at the end of the frame";
    // The removal takes effect when the frame ends, so the components can only be checked as gone
    // after a Step.
    s.world.Step();
    EXPECT_EQ(low->GetComponent<engine::Canvas>(), nullptr);
    EXPECT_EQ(low->GetComponent<engine::UIRaycaster>(), nullptr);
    // With the canvas already removed, a second call has nothing to take away and throws.
    EXPECT_THROW(UtilsExtend::DisableLayer(low->transform()), engine::NullReferenceError);
}

TEST(SceneHelpers, RectTransformAndAlpha) {
    engine::test::World world;
    SceneObject* ui = SceneObject::CreateUI("ui");
    auto* text = ui->AddComponent<engine::Text>();
    EXPECT_EQ(UtilsExtend::RectTransform(text), ui->rectTransform());
    SceneObject* plain = SceneObject::Create("plain");
    // Null stands for two things here: an object with a plain transform, and no component at all.
    EXPECT_EQ(UtilsExtend::RectTransform(plain->transform()), nullptr);
    EXPECT_EQ(UtilsExtend::RectTransform(nullptr), nullptr);

    text->SetColor({0.2f, 0.4f, 0.6f, 1});
    // Only the fourth colour value may change; the other three are checked because the whole
    // colour is written back.
    UtilsExtend::Alpha(text, 0.25f);
    EXPECT_FLOAT_EQ(text->color().r, 0.2f);
    EXPECT_FLOAT_EQ(text->color().g, 0.4f);
    EXPECT_FLOAT_EQ(text->color().b, 0.6f);
    EXPECT_FLOAT_EQ(text->color().a, 0.25f);
    EXPECT_THROW(UtilsExtend::Alpha(nullptr, 1), engine::NullReferenceError);
}

// ---- tween-driven and timed ----

TEST(SceneHelpers, NumToCountsAText) {
    struct Case {
        const char* start;
        int64_t end;
        const char* halfwayAtLeast;  // the count passes this
        const char* final;
    };
    // Separators in the start text are read over, so "1,200" counts from 1200. Text without digits
    // is accepted too and still ends at the target. The result is written with separators, also
    // for a negative number, as in "-3,000".
    const Case cases[] = {
        {"1,200", 1500, "1,200", "1,500"},
        {"abc", 1500, "1", "1,500"},
        {"", 20, "1", "20"},
        {"-5", -3000, "-5", "-3,000"},
    };
    for (const auto& c : cases) {
        engine::test::World world;
        auto* text = SceneObject::CreateUI("t")->AddComponent<engine::Text>();
        text->SetText(c.start);
        auto tween = UtilsExtend::NumTo(text, c.end, 1.0f);
        ASSERT_NE(tween, nullptr);
        // Half of the one-second tween, so the text must already have moved away from its start.
        // The 40 frames of 0.05 that follow add 2 seconds, well past the end.
        world.Step(0.5f);
        EXPECT_NE(text->text(), c.start) << c.start << ": counting";
        world.StepFrames(40, 0.05f);
        EXPECT_EQ(text->text(), c.final) << c.start;
    }
    engine::test::World world;
    auto* text = SceneObject::CreateUI("t")->AddComponent<engine::Text>();
    text->SetText("1,200");
    std::vector<std::string> shown;
    UtilsExtend::NumTo(text, int64_t{1500}, 1.0f)->OnUpdate([&] { shown.push_back(text->text()); });
    world.StepFrames(25, 0.05f);
    ASSERT_FALSE(shown.empty());
    // The first value shown must already be 1200 or more, which proves that the count starts from
    // the number in the text and not from 0. FindDigit turns the text with its separators back
    // into a number.
    EXPECT_GE(UtilsExtend::FindDigit(shown.front()), 1200);
    DestroyImmediate(text->sceneObject());
    world.StepFrames(3);  // the tween died with its text
    EXPECT_THROW(UtilsExtend::NumTo(static_cast<engine::Text*>(nullptr), 5, 1.0f),
                 engine::NullReferenceError);
}

TEST(SceneHelpers, NumToFloatingForms) {
    engine::test::World world;
    auto* text = SceneObject::CreateUI("t")->AddComponent<engine::Text>();
    text->SetText("abc");
    // Unlike the integer form, the floating forms refuse a text that is not a number.
    EXPECT_THROW(UtilsExtend::NumTo(text, 2.5, 1.0f), engine::FormatError);
    EXPECT_THROW(UtilsExtend::NumTo(text, 2.5f, 1.0f), engine::FormatError);
    text->SetText("1,000.5");
    const int before = engine::Tweens::ActiveCount();
    // "1,000.5" is read as 1000.5, which equals the target, so the number of active tweens must
    // not rise.
    UtilsExtend::NumTo(text, 1000.5, 1.0f);
    EXPECT_EQ(engine::Tweens::ActiveCount(), before) << "already there: no tween";
    UtilsExtend::NumTo(text, 2.5, 1.0f);
    world.StepFrames(30, 0.05f);
    EXPECT_EQ(text->text(), "2.5") << "the default text form, no separators";
    text->SetText("0");
    UtilsExtend::NumTo(text, 1234.5f, 0.5f);
    world.StepFrames(30, 0.05f);
    EXPECT_EQ(text->text(), "1234.5");
}

TEST(SceneHelpers, SizeToTweensTheBarOrItsFilledHandle) {
    engine::test::World world;
    SceneObject* barObject = SceneObject::CreateUI("bar");
    auto* bar = barObject->AddComponent<engine::Scrollbar>();
    // The helper looks at the target graphic to decide what to animate, so a scrollbar without one
    // cannot be handled.
    EXPECT_THROW(UtilsExtend::SizeTo(bar, 0.5f, 1), engine::NullReferenceError)
        << "no image as the target graphic";
    EXPECT_THROW(UtilsExtend::SizeTo(nullptr, 0.5f, 1), engine::NullReferenceError);
    SceneObject* handle = SceneObject::CreateUI("handle", barObject->transform());
    auto* image = handle->AddComponent<engine::Image>();
    bar->SetTargetGraphic(image);
    bar->SetSize(0.2f);

    // With an ordinary image the bar's own size runs from 0.2 to 0.8; 30 frames of 0.05 make 1.5
    // seconds, enough for the one-second tween.
    auto tween = UtilsExtend::SizeTo(bar, 0.8f, 1);
    EXPECT_EQ(tween->target(), bar);
    world.StepFrames(30, 0.05f);
    EXPECT_FLOAT_EQ(bar->size(), 0.8f);

    image->SetType(engine::Image::Type::Filled);
    image->SetFillAmount(1);
    // With a filled image the roles change: the bar is set to full size at once, and the fill
    // amount runs from 1 down to 0.3 in its place.
    UtilsExtend::SizeTo(bar, 0.3f, 1);
    EXPECT_EQ(bar->size(), 1) << "a filled handle: the bar is full size";
    world.StepFrames(30, 0.05f);
    EXPECT_FLOAT_EQ(image->fillAmount(), 0.3f);
    EXPECT_EQ(bar->size(), 1);

    auto killed = UtilsExtend::SizeTo(bar, 0.9f, 1);
    // Exactly one tween is found: the earlier two have run out, and this one is listed under the
    // scrollbar although it moves the image's fill.
    EXPECT_EQ(engine::Tweens::Kill(bar), 1) << "the scrollbar is its target";
}

TEST(SceneHelpers, WaitForSecondsIsATimer) {
    engine::test::World world;
    // The trigger serves only as a component for the timer to belong to.
    auto* holder = SceneObject::Create("holder")->AddComponent<engine::PointerEventTrigger>();
    bool done = false;
    UtilsExtend::WaitForSeconds(holder, 0.5f)->OnComplete([&] { done = true; });
    // Four frames of 0.1 make 0.4 seconds, short of 0.5; two more make 0.6. Neither check falls on
    // the limit itself, where rounding could decide.
    world.StepFrames(4, 0.1f);
    EXPECT_FALSE(done);
    world.StepFrames(2, 0.1f);
    EXPECT_TRUE(done);

    bool orphan = false;
    UtilsExtend::WaitForSeconds(holder, 0.5f)->OnComplete([&] { orphan = true; });
    DestroyImmediate(holder->sceneObject());
    world.StepFrames(10, 0.1f);
    EXPECT_FALSE(orphan) << "the tween dies with its target";
    bool free = false;
    // Without a target the timer belongs to no object and simply runs its 0.2 seconds.
    UtilsExtend::WaitForSeconds(nullptr, 0.2f)->OnComplete([&] { free = true; });
    world.StepFrames(3, 0.1f);
    EXPECT_TRUE(free);
}

// Needs two further frames before it sets the flag, so a caller that does not wait for it sees
// false. The pointer must stay valid until the task has ended.
engine::FrameTask TwoFrames(bool* done) {
    co_await engine::NextFrame{};
    co_await engine::NextFrame{};
    *done = true;
}

engine::FrameTask AwaitsInvokerChild(bool* childDone, bool* after) {
    // The action's result is itself a frame task, which is what makes Invoker wait for it. after
    // copies childDone right after the wait, so it becomes true only if the child had finished by
    // then.
    std::function<engine::FrameTask()> child = [childDone] { return TwoFrames(childDone); };
    co_await UtilsExtend::Invoker(std::move(child), 0);
    *after = *childDone;
}

TEST(SceneHelpers, InvokerWaitsThenCalls) {
    engine::test::World world;
    auto* owner = SceneObject::Create("owner")->AddComponent<engine::PointerEventTrigger>();
    int calls = 0;
    // The action returns an int, which is accepted and not used. With a delay of 0.3 it has not
    // run after 0.2 seconds and has run once after 0.4.
    owner->StartTask(UtilsExtend::Invoker([&] { return ++calls; }, 0.3f));
    world.StepFrames(2, 0.1f);
    EXPECT_EQ(calls, 0);
    world.StepFrames(2, 0.1f);
    EXPECT_EQ(calls, 1);
    world.StepFrames(5, 0.1f);
    EXPECT_EQ(calls, 1) << "once";
    // The task must be gone after its one call and not stay in the engine's list.
    EXPECT_EQ(world.engine().taskCount(), 0u);

    owner->StartTask(UtilsExtend::Invoker(nullptr, 0));
    world.StepFrames(2);
    EXPECT_EQ(world.engine().taskCount(), 0u) << "a null action: the task just ends";

    bool childDone = false;
    bool after = false;
    owner->StartTask(AwaitsInvokerChild(&childDone, &after));
    // Four frames leave room for the two the child waits for, plus starting and resuming the tasks
    // around it.
    world.StepFrames(4);
    EXPECT_TRUE(after) << "a frame task returned by the action is awaited";

    // A null scroll view gives no tween rather than an error, so callers must be ready for a null
    // result.
    EXPECT_EQ(UtilsExtend::ScrollToX(nullptr, 1, 1), nullptr);
    EXPECT_EQ(UtilsExtend::ScrollToY(nullptr, 1, 1), nullptr);
}

// ---- the list pool ----

struct PoolItem {
    // A type of its own gives this test a pool of its own, since there is one pool for each
    // element type. Lists released elsewhere cannot upset the counts below.
    int v;
};

TEST(SceneHelpers, ListPoolKeepsUpToItsCapacity) {
    using Pool = UtilsExtend::ListPool<PoolItem>;
    EXPECT_EQ(Pool::Capacity(), 100);
    Pool::SetCapacity(1);
    std::vector<PoolItem> first(3);
    first.reserve(50);
    // The address of the storage is remembered so that the list can be recognised when it comes
    // back from the pool.
    const PoolItem* storage = first.data();
    std::vector<PoolItem> second(4);
    Pool::Release(std::move(first));
    // The pool is full with one list, so this one is not kept.
    Pool::Release(std::move(second));
    EXPECT_EQ(Pool::count(), 1) << "the second list was dropped";
    std::vector<PoolItem> got = Pool::Get();
    EXPECT_TRUE(got.empty()) << "cleared on release";
    EXPECT_EQ(got.data(), storage) << "the kept list, with its storage";
    std::vector<PoolItem> fresh = Pool::Get();
    // A capacity of 0 shows a newly made list; a reused one would have kept its storage.
    EXPECT_EQ(fresh.capacity(), 0u) << "then a new one";
    // The capacity is static and outlives the test, so the value checked at the start is put back.
    Pool::SetCapacity(100);
}

TEST(SceneHelpers, ListPoolFromManyThreads) {
    using Pool = UtilsExtend::ListPool<long>;
    std::vector<std::thread> threads;
    std::atomic<long> total{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&total] {
            for (int i = 0; i < 2000; ++i) {
                std::vector<long> list = Pool::Get();
                list.push_back(i);
                // Adds 1 if the list came back empty and more if an old element was left in it, so
                // 4 threads times 2000 rounds give 8000 only when each list was cleared.
                total += static_cast<long>(list.size());
                Pool::Release(std::move(list));
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(total.load(), 8000) << "every list came back cleared";
    // A new list is made only when the pool is empty, and each thread holds at most one at a time,
    // so no more than four lists can come into being.
    EXPECT_LE(Pool::count(), 4);
}

}  // namespace
}  // namespace keel
