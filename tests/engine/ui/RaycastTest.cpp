// UI ray casts: what is hit at a point and in which order, under canvases, groups, masks,
// nested canvases and cameras; and that the casters' cached rects follow every change.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/Transform.h"
#include "engine/camera/Camera.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/UIRectGeometry.h"
#include "support/UIFixture.h"

namespace keel::engine {
namespace {

using uitest::UIScene;

// Canvas "A" holds "a" (0,0 200x200); canvas "B", made after it with the same order, holds "b"
// (100,100 200x200).
struct Overlap : UIScene {
    // The positions are lower-left corners, so the boxes share only the square from 100 to 200.
    // That makes 150, 150 a point in both, 20, 20 a point in a alone and 250, 250 a point in b
    // alone, which the cases below rely on.
    Overlap() {
        canvasA = AddCanvas("A");
        canvasB = AddCanvas("B");
        a = AddBox("a", canvasA, {0, 0}, {200, 200});
        b = AddBox("b", canvasB, {100, 100}, {200, 200});
    }
    // Goes through the event system rather than one caster, so the list merges the hits of both
    // canvases, front-most first.
    std::vector<std::string> HitsAt(Vector2 p) {
        PointerEventData data(events);
        data.position = p;
        std::vector<UIRaycastHit> hits;
        events->RaycastAll(data, hits);
        std::vector<std::string> names;
        for (auto& h : hits)
            names.push_back(h.sceneObject ? h.sceneObject->name() : "?");
        return names;
    }
    // An empty string stands for no hit at all, which is how the tables below write a miss.
    std::string FrontAt(Vector2 p) {
        auto names = HitsAt(p);
        return names.empty() ? "" : names.front();
    }
    Canvas* canvasA;
    Canvas* canvasB;
    // Plain pointers that are not cleared when a case destroys the object, so the cast helpers
    // read only the hits and never these.
    SceneObject* a;
    SceneObject* b;
};

// One row: change is run on a new Overlap, then the front-most name at point must equal front,
// with an empty front meaning nothing is hit.
struct FrontCase {
    const char* what;
    std::function<void(Overlap&)> change;
    Vector2 point;
    const char* front;
};

// Most rows use 150, 150, where b wins by default. A row expecting "a" therefore shows that b was
// removed or outranked, and a row expecting "b" shows that the change had no such effect.
TEST(UIRaycast, FrontMostElement) {
    const FrontCase cases[] = {
        {"same order: the later canvas", [](Overlap&) {}, {150, 150}, "b"},
        {"a higher sorting order",
         [](Overlap& s) { s.canvasA->SetSortingOrder(5); },
         {150, 150},
         "a"},
        {"a lower sorting order",
         [](Overlap& s) { s.canvasB->SetSortingOrder(-1); },
         {150, 150},
         "a"},
        {"raycast target off",
         [](Overlap& s) { s.b->GetComponent<Image>()->SetRaycastTarget(false); },
         {150, 150},
         "a"},
        {"inactive", [](Overlap& s) { s.b->SetActive(false); }, {150, 150}, "a"},
        {"graphic disabled",
         [](Overlap& s) { s.b->GetComponent<Image>()->SetEnabled(false); },
         {150, 150},
         "a"},
        {"caster disabled",
         [](Overlap& s) {
             // The image on b stays enabled; without its canvas's caster it yields no hit, and a
             // behind it comes to the front.
             s.canvasB->sceneObject()->GetComponent<UIRaycaster>()->SetEnabled(false);
         },
         {150, 150},
         "a"},
        {"a group with ray casts off",
         [](Overlap& s) {
             s.canvasB->sceneObject()->AddComponent<CanvasGroup>()->SetBlocksRaycasts(false);
         },
         {150, 150},
         "a"},
        {"a disabled group does not count",
         [](Overlap& s) {
             // The setting is turned off first and the component disabled after it, so a cast that
             // read the setting without looking at the enabled state would wrongly give "a".
             auto* g = s.canvasB->sceneObject()->AddComponent<CanvasGroup>();
             g->SetBlocksRaycasts(false);
             g->SetEnabled(false);
         },
         {150, 150},
         "b"},
        {"a group below with ray casts on does not undo one above",
         [](Overlap& s) {
             // The new group on b keeps its default settings. Blocking has to hold at each group
             // on the way up, so the one on the canvas still takes b out.
             s.canvasB->sceneObject()->AddComponent<CanvasGroup>()->SetBlocksRaycasts(false);
             s.b->AddComponent<CanvasGroup>();
         },
         {150, 150},
         "a"},
        {"a group that ignores the groups above",
         [](Overlap& s) {
             s.canvasB->sceneObject()->AddComponent<CanvasGroup>()->SetBlocksRaycasts(false);
             // The walk up from b stops at this group, so the canvas's group with ray casts off is
             // never consulted and b is hit again.
             s.b->AddComponent<CanvasGroup>()->SetIgnoreParentGroups(true);
         },
         {150, 150},
         "b"},
        {"a group above the canvas",
         [](Overlap& s) {
             // The group sits on a plain UI object above the canvas, so the search for groups must
             // go on past the canvas itself.
             SceneObject* holder = SceneObject::CreateUI("holder");
             holder->AddComponent<CanvasGroup>()->SetBlocksRaycasts(false);
             s.canvasB->transform()->SetParent(holder->transform(), true);
         },
         {150, 150},
         "a"},
        {"a child is in front of its parent",
         [](Overlap& s) {
             // The child covers 100 to 150 on the screen, because its position counts from b's
             // corner. The point 120, 120 is thus in the child, in b and in a.
             s.AddBox("b child", s.b, {0, 0}, {50, 50});
         },
         {120, 120},
         "b child"},
        {"a later sibling is in front",
         [](Overlap& s) {
             s.AddBox("a2", s.canvasA, {0, 0}, {50, 50});
         },
         {20, 20},
         "a2"},
        {"a sibling moved first goes behind",
         [](Overlap& s) {
             // As first sibling a2 comes before a, which was added earlier, and so is drawn behind
             // it. Both hold 20, 20.
             s.AddBox("a2", s.canvasA, {0, 0}, {50, 50})->transform()->SetAsFirstSibling();
         },
         {20, 20},
         "a"},
        {"a rect mask clips its subtree",
         [](Overlap& s) {
             // The child starts at 100 + 150 = 250 and reaches 450, while the mask on b ends at
             // 300. The point 350, 350 is in the child's own rect but outside the mask, so nothing
             // is hit.
             s.b->AddComponent<RectMask>();
             s.AddBox("spill", s.b, {150, 150}, {200, 200});
         },
         {350, 350},
         ""},
        {"inside the mask the child is hit",
         [](Overlap& s) {
             // Same layout as the row above, but 270, 270 lies in both the child (250 to 450) and
             // the mask (100 to 300).
             s.b->AddComponent<RectMask>();
             s.AddBox("spill", s.b, {150, 150}, {200, 200});
         },
         {270, 270},
         "spill"},
        {"a nested canvas drawn above everything",
         [](Overlap& s) {
             // The override makes order 10 count against the other canvases, so a passes b. The
             // nested canvas needs a caster of its own, as a later row shows.
             auto* c = s.a->AddComponent<Canvas>();
             c->SetOverrideSorting(true);
             c->SetSortingOrder(10);
             s.a->AddComponent<UIRaycaster>();
         },
         {150, 150},
         "a"},
        {"a nested canvas without override draws with its parent",
         [](Overlap& s) {
             // Order 10 is set but has no effect without the override: a keeps the place of canvas
             // A, which is behind canvas B.
             auto* c = s.a->AddComponent<Canvas>();
             c->SetSortingOrder(10);
             s.a->AddComponent<UIRaycaster>();
         },
         {150, 150},
         "b"},
        {"a nested canvas without a caster is not hit",
         [](Overlap& s) {
             // Once b carries a canvas, the caster on canvas B no longer answers for it, and b has
             // none itself, so a is hit.
             auto* c = s.b->AddComponent<Canvas>();
             c->SetOverrideSorting(true);
         },
         {150, 150},
         "a"},
        {"outside everything", [](Overlap&) {}, {700, 700}, ""},
        {"the upper edge is outside", [](Overlap&) {}, {250, 300}, ""},
        {"the lower edge is inside", [](Overlap&) {}, {250, 100}, "b"},
        {"scaled up from its corner",
         [](Overlap& s) {
             // The pivot is the lower-left corner, so b grows from 100 to 300 into 100 to 500, and
             // 450, 450 falls inside.
             s.b->transform()->SetLocalScale({2, 2, 1});
         },
         {450, 450},
         "b"},
        {"turned 45 degrees: the bounding box corner is no hit",
         [](Overlap& s) {
             // Pivot and position change together, so b still covers 100 to 300 but now turns
             // about its centre, 200, 200. Turned by 45 degrees it is a diamond reaching about 141
             // from the centre. The point 300, 300 is inside the bounding box, which ends near
             // 341, but its offsets add up to 200, more than 141, so it misses.
             s.b->rectTransform()->SetPivot({0.5f, 0.5f});
             s.b->rectTransform()->SetAnchoredPosition({200, 200});
             s.b->transform()->SetLocalEulerAngles({0, 0, 45});
         },
         {300, 300},
         ""},
        {"turned 45 degrees: inside the diamond",
         [](Overlap& s) {
             // The same diamond: 200, 330 is 130 above the centre, less than 141, so it hits
             // although it lies above the unturned box, which ended at 300.
             s.b->rectTransform()->SetPivot({0.5f, 0.5f});
             s.b->rectTransform()->SetAnchoredPosition({200, 200});
             s.b->transform()->SetLocalEulerAngles({0, 0, 45});
         },
         {200, 330},
         "b"},
    };
    // Each case gets a new scene so that changes do not add up. The check does not stop the loop,
    // and the case's text names the row that failed.
    for (const auto& c : cases) {
        Overlap s;
        c.change(s);
        EXPECT_EQ(s.FrontAt(c.point), c.front) << c.what;
    }
}

// Checks the whole list and not just its head: child before parent within a canvas, then the
// canvas with the lower order.
TEST(UIRaycast, HitsComeFrontMostFirst) {
    Overlap s;
    s.AddBox("b child", s.b, {0, 0}, {50, 50});
    s.canvasA->SetSortingOrder(-3);
    EXPECT_EQ(s.HitsAt({120, 120}), (std::vector<std::string>{"b child", "b", "a"}));
}

// Like FrontCase, but with the expected front-most name both before and after the change, on the
// same scene.
struct ChangeCase {
    const char* what;
    std::function<void(Overlap&)> change;
    Vector2 point;
    const char* before;
    const char* after;
};

// The casters cache screen rects: each kind of change must be seen by the next cast.
TEST(UIRaycast, CachedRectsFollowChanges) {
    // The cast before the change matters even where it expects a miss: it fills the caches, so a
    // change that failed to invalidate them would show in the second cast.
    const ChangeCase cases[] = {
        {"moved",
         [](Overlap& s) {
             s.b->rectTransform()->SetAnchoredPosition({500, 500});
         },
         {550, 550},
         "",
         "b"},
        {"resized",
         [](Overlap& s) {
             s.b->rectTransform()->SetSizeDelta({400, 400});
         },
         {450, 450},
         "",
         "b"},
        {"parent moved",
         [](Overlap& s) {
             // After the reparenting b keeps its offset of 100, 100 from the new parent. Moving
             // only the holder to 400, 0 puts b at 500 to 700 across and 100 to 300 up, so a
             // change in a parent must reach the cached rects of its children.
             SceneObject* holder = s.AddBox("holder", s.canvasB, {0, 0}, {10, 10});
             s.b->transform()->SetParent(holder->transform(), false);
             holder->rectTransform()->SetAnchoredPosition({400, 0});
         },
         {550, 150},
         "",
         "b"},
        {"scaled",
         [](Overlap& s) {
             // Shrunk about its corner, b covers only 100 to 120.
             s.b->transform()->SetLocalScale({0.1f, 0.1f, 1});
         },
         {250, 250},
         "b",
         ""},
        {"turned",
         [](Overlap& s) {
             // Turning about the lower-left corner swings b to the left, to -100 to 100 across, so
             // it leaves 250, 250.
             s.b->transform()->SetLocalEulerAngles({0, 0, 90});
         },
         {250, 250},
         "b",
         ""},
        {"deactivated", [](Overlap& s) { s.b->SetActive(false); }, {250, 250}, "b", ""},
        {"destroyed", [](Overlap& s) { DestroyImmediate(s.b); }, {250, 250}, "b", ""},
        {"image removed",
         [](Overlap& s) { DestroyImmediate(s.b->GetComponent<Image>()); },
         {250, 250},
         "b",
         ""},
        {"image added",
         [](Overlap& s) {
             SceneObject* bare = SceneObject::CreateUI("bare", s.canvasB->transform());
             // Unlike the boxes from AddBox, this one is centred on its anchored position, so it
             // covers 615 to 665 by 335 to 385. It can be hit only once the image is added.
             bare->rectTransform()->SetSizeDelta({50, 50});
             bare->rectTransform()->SetAnchoredPosition({0, 0});  // the screen's centre
             bare->AddComponent<Image>();
         },
         {640, 360},
         "",
         "bare"},
        {"sorting order", [](Overlap& s) { s.canvasA->SetSortingOrder(1); }, {150, 150}, "b", "a"},
        {"sibling order",
         [](Overlap& s) { s.canvasB->transform()->SetAsFirstSibling(); },
         {150, 150},
         "b",
         "a"},
        {"screen size: a box anchored to the upper-right corner",
         [](Overlap& s) {
             // On the 1280 by 720 screen this puts b at 1180 to 1280 by 620 to 720, around 1230,
             // 670. After the resize it is at 540 to 640 by 380 to 480, so the old point must
             // miss; a stale rect would still give "b".
             RectTransform* r = s.b->rectTransform();
             r->SetAnchorMin({1, 1});
             r->SetAnchorMax({1, 1});
             r->SetAnchoredPosition({-100, -100});
             r->SetSizeDelta({100, 100});
             s.HitsAt({0, 0});  // cast once with the old screen
             Screen::SetSize(640, 480);
         },
         {1230, 670},
         "",
         ""},
    };
    // Both casts use one scene, because the caches under test live in it.
    for (const auto& c : cases) {
        Overlap s;
        EXPECT_EQ(s.FrontAt(c.point), c.before) << c.what << " (before)";
        c.change(s);
        EXPECT_EQ(s.FrontAt(c.point), c.after) << c.what;
    }
    // The screen-size case: the box followed the corner.
    Overlap s;
    // The table can only show that the old point misses. Here the hit is followed from 1230, 670
    // to 590, 430, each 50 units in from its screen's corner.
    RectTransform* r = s.b->rectTransform();
    r->SetAnchorMin({1, 1});
    r->SetAnchorMax({1, 1});
    r->SetAnchoredPosition({-100, -100});
    r->SetSizeDelta({100, 100});
    EXPECT_EQ(s.FrontAt({1230, 670}), "b");
    Screen::SetSize(640, 480);
    EXPECT_EQ(s.FrontAt({590, 430}), "b");
    // The screen size is static and outlives the scene, so it is put back for the tests that
    // follow.
    Screen::SetSize(UIScene::kWidth, UIScene::kHeight);
}

TEST(UIRaycast, WorldObjectsMovingLeaveTheUICacheAlone) {
    Overlap s;
    SceneObject* hero = SceneObject::Create("hero");
    // Read after the hero exists, so that only its transform changes are measured.
    const uint64_t before = UILayoutVersion();
    hero->transform()->SetPosition({1, 2, 3});
    hero->transform()->SetLocalScale({2, 2, 2});
    hero->transform()->Rotate({0, 30, 0});
    EXPECT_EQ(UILayoutVersion(), before);
    // The counterpart: a UI transform has to change the version, otherwise a counter that never
    // moved would pass the check above.
    s.b->transform()->SetLocalScale({2, 2, 1});
    EXPECT_NE(UILayoutVersion(), before);
}

// A screen-space-camera canvas seen through a perspective camera, and a world-space canvas.
TEST(UIRaycast, CanvasesSeenThroughACamera) {
    UIScene s;
    SceneObject* eye = SceneObject::Create("eye");
    auto* camera = eye->AddComponent<Camera>();
    eye->transform()->SetPosition({0, 0, -10});

    Canvas* screenCanvas = s.AddCanvas("screen");
    screenCanvas->SetRenderMode(Canvas::RenderMode::ScreenSpaceCamera);
    screenCanvas->SetWorldCamera(camera);
    SceneObject* box = s.AddBox("box", screenCanvas, {100, 100}, {200, 100});
    auto hitAt = [&](Vector2 p) {
        PointerEventData data(s.events);
        data.position = p;
        std::vector<UIRaycastHit> hits;
        s.events->RaycastAll(data, hits);
        return hits.empty() ? std::string() : hits.front().sceneObject->name();
    };
    // The box spans 100 to 300 across, so 110 is inside and 310 is just past its right edge.
    EXPECT_EQ(hitAt({110, 110}), "box") << "one canvas unit is still one pixel";
    EXPECT_EQ(hitAt({310, 110}), "");
    Vector2 local;
    // The result is relative to the box's lower-left pivot: 150 - 100 = 50 and 125 - 100 = 25. The
    // tolerance allows for rounding on the way through the perspective camera.
    ASSERT_TRUE(UIRectGeometry::ScreenPointToLocalPointInRectangle(box->rectTransform(), {150, 125},
                                                                   camera, local));
    EXPECT_NEAR(local.x, 50, 1e-2);
    EXPECT_NEAR(local.y, 25, 1e-2);

    eye->transform()->SetPosition({0, 0, -20});  // the canvas follows its camera
    s.world.Step();
    EXPECT_EQ(hitAt({110, 110}), "box");

    Canvas* worldCanvas = s.AddCanvas("world");
    worldCanvas->SetRenderMode(Canvas::RenderMode::WorldSpace);
    worldCanvas->SetWorldCamera(camera);
    worldCanvas->SetSortingOrder(1);
    RectTransform* plane = worldCanvas->sceneObject()->rectTransform();
    plane->SetSizeDelta({2, 2});
    plane->SetPosition({0, 0, 0});  // 20 units in front of the camera, at the view's centre
    // The sign is centred in the 2 by 2 plane and covers it, so the ray through the middle of the
    // view meets it.
    SceneObject* sign = SceneObject::CreateUI("sign", plane);
    sign->rectTransform()->SetSizeDelta({2, 2});
    sign->AddComponent<Image>();
    EXPECT_EQ(hitAt({640, 360}), "sign");
    EXPECT_EQ(hitAt({700, 360}), "") << "the 2-unit sign covers a few pixels only";
    // No step runs between this move and the cast, so the cast has to use the camera's position at
    // the time of the call; the canvas itself stays where it is.
    eye->transform()->SetPosition({5, 0, -20});
    EXPECT_EQ(hitAt({640, 360}), "") << "the camera moved away";

    // Without a camera of its own a world-space canvas is seen through the main camera.
    worldCanvas->SetWorldCamera(nullptr);
    // The camera named eye still exists but has no MainCamera tag, so it must not be taken as a
    // substitute.
    EXPECT_EQ(hitAt({640, 360}), "") << "no main camera yet";
    SceneObject* mainEye = SceneObject::Create("main eye");
    mainEye->SetTag("MainCamera");
    mainEye->AddComponent<Camera>();
    // The same position eye had when the sign was first hit, so the same point finds it again.
    mainEye->transform()->SetPosition({0, 0, -20});
    EXPECT_EQ(hitAt({640, 360}), "sign");
    DestroyImmediate(mainEye);
    // The screen canvas was given this camera and is not told to let go of it, so the next cast
    // also covers a canvas whose camera has been destroyed.
    DestroyImmediate(eye);
    EXPECT_EQ(hitAt({640, 360}), "") << "no camera left: nothing seen, and no crash";
}

// A game that nests elements very deep (a generated tree, a runaway script) gets its hits, and
// neither the ray cast nor the routing runs out of stack.
TEST(UIRaycast, ElementsNestedTenThousandDeep) {
    UIScene s;
    Canvas* canvas = s.AddCanvas("deep");
    // All the boxes share one corner and size, so 100, 100 is in every one of them and the
    // innermost, 9999, is in front.
    SceneObject* parent = s.AddBox("0", canvas, {0, 0}, {400, 400});
    for (int i = 1; i < 10000; ++i)
        parent = s.AddBox(std::to_string(i), parent, {0, 0}, {400, 400});
    // Only the deepest element records, so the log shows both that the front-most hit was right
    // and that the click was routed to it.
    s.Record(parent, {UIEventType::PointerClick});
    s.Down({100, 100});
    s.Up();
    EXPECT_EQ(s.Take(), std::vector<std::string>{"click 9999"});
}

}  // namespace
}  // namespace keel::engine

namespace keel::engine {
namespace {

// A big canvas casts through its cell grid: for points everywhere, including cell edges, rect
// edges and outside, the hits are exactly the boxes whose screen rect holds the point, whatever
// their size (tiny, cell-sized, spanning many cells, covering the screen, empty) and after a
// relayout; the front-most-only cast that routing uses gives the first of them.
TEST(UIRaycast, ABigCanvasHitsExactlyTheRectsHoldingThePoint) {
    uitest::UIScene s;
    Canvas* canvas = s.AddCanvas("big");
    auto* caster = canvas->sceneObject()->GetComponent<UIRaycaster>();
    // The rect is the test's own record of where the box should be on the screen, kept apart from
    // the engine's layout so that the two can be compared.
    struct Box {
        SceneObject* object;
        Rect rect;
    };
    std::vector<Box> boxes;
    // The index in the name keeps names unique, which the comparison by name further down needs.
    auto add = [&](Vector2 at, Vector2 size) {
        const std::string name = "b" + std::to_string(boxes.size());
        boxes.push_back({s.AddBox(name, canvas, at, size), Rect(at.x, at.y, size.x, size.y)});
    };
    // The remainders scatter the boxes in a repeatable way, with widths of 10 to 99 and heights of
    // 10 to 69. For i = 20 the box is at 740, 540 and measures 90 by 30.
    for (int i = 0; i < 150; ++i)
        add({static_cast<float>((i * 97) % 1200), static_cast<float>((i * 61) % 680)},
            {static_cast<float>(10 + (i * 13) % 90), static_cast<float>(10 + (i * 7) % 60)});
    add({0, 0}, {1280, 720});     // the whole screen
    add({300, 100}, {700, 500});  // many cells
    add({640, 360}, {0, 0});      // empty: never hit
    add({5, 5}, {1, 1});          // tiny
    auto check = [&](const char* when) {
        // The range runs 10 past the screen on each side to include misses. Steps of 7.5 and 11.25
        // are exact in a float, so the sums do not drift, and they often land on whole numbers,
        // where box edges lie.
        for (float y = -10; y <= 730; y += 7.5f) {
            for (float x = -10; x <= 1290; x += 11.25f) {
                PointerEventData data(s.events);
                data.position = {x, y};
                std::vector<UIRaycastHit> hits;
                s.events->RaycastAll(data, hits);
                std::vector<UIRaycastHit> front;
                // Asks the caster directly for one point with the front-most flag set. It must
                // return one hit when the full cast has any, and none otherwise.
                caster->Raycast(&data.position, 1, &front, true);
                ASSERT_EQ(front.size(), hits.empty() ? 0u : 1u) << when << " at " << x << ", " << y;
                if (!hits.empty()) {
                    // Compares the objects themselves, so the short cast has to agree with the
                    // full one on order too.
                    ASSERT_EQ(front[0].sceneObject.get(), hits[0].sceneObject.get())
                        << "the front-most alone, " << when << " at " << x << ", " << y;
                }
                std::vector<std::string> got, want;
                for (auto& h : hits)
                    got.push_back(h.sceneObject->name());
                for (const Box& b : boxes) {
                    if (b.rect.Contains(data.position)) want.push_back(b.object->name());
                }
                // Hits come front-most first and the expected names in creation order, so both are
                // sorted and only the membership is compared.
                std::sort(got.begin(), got.end());
                std::sort(want.begin(), want.end());
                // A failed assertion leaves only this lambda: it ends the current pass at the
                // first bad point, and the test goes on to the next pass.
                ASSERT_EQ(got, want) << when << " at " << x << ", " << y;
            }
        }
    };
    check("first cast");
    // Every third box moves, the screen-sized one included, while the others stay, so the grid has
    // to drop old places and keep the unchanged ones. The reference updates the expected rect
    // along with the box.
    for (size_t i = 0; i < boxes.size(); i += 3) {
        Rect& r = boxes[i].rect;
        r.x += 33;
        r.y += 21;
        boxes[i].object->rectTransform()->SetAnchoredPosition({r.x, r.y});
    }
    check("after a relayout");
}

}  // namespace
}  // namespace keel::engine
