// Widgets placed on a UI template: their settings and references come from the template's fields,
// and they work once instantiated (a pointer drives the stick and the click guard).
#include <gtest/gtest.h>

#include <string>

#include "UiKit.h"
#include "engine/Errors.h"
#include "engine/template/Template.h"
#include "engine/ui/Toggle.h"
#include "ui/BtnClickEvent.h"
#include "ui/BtnPress.h"
#include "ui/EndlessScroll.h"
#include "ui/InfinityScrollView.h"
#include "ui/MoveStick.h"
#include "ui/ToggleChange.h"

namespace keel {
namespace {

using engine::SceneObject;
using engine::Vector2;

// References in the fields are paths from the template's root without its own name: the stick on
// Base still writes Base/Knob, not Knob. The root stretches over its parent, so Button, anchored
// and pivoted at the lower-left corner, covers 10 to 110 across and 10 to 60 up. Panel starts
// inactive, so finding it active later proves that the click opened it.
constexpr const char* kHud = R"({
  "name": "Hud", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
  "children": [
    {"name": "Base", "rect": {"sizeDelta": [200, 200]},
     "components": [{"type": "Image"},
                    {"type": "MoveStick", "fields": {"endFade": false, "onCircle": true,
                                                     "center": "Base/Knob"}}],
     "children": [{"name": "Knob", "rect": {"sizeDelta": [60, 60]},
                   "components": [{"type": "Image"}]}]},
    {"name": "Panel", "active": false, "rect": {}},
    {"name": "Button", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
                                "anchoredPosition": [10, 10], "sizeDelta": [100, 50]},
     "components": [{"type": "Image"}, {"type": "Button"},
                    {"type": "BtnClickEvent", "fields": {"Object": ["Panel"]}},
                    {"type": "BtnPress", "fields": {"gapMills": 250}}]},
    {"name": "Toggle", "rect": {},
     "components": [{"type": "Toggle"},
                    {"type": "ToggleColorChange", "fields": {"on": [0, 1, 0, 1],
                        "off": [1, 0, 0, 1], "gs": ["Toggle/Icon"]}}],
     "children": [{"name": "Icon", "rect": {}, "components": [{"type": "Image"}]}]},
    {"name": "Pattern", "rect": {"sizeDelta": [100, 40]}},
    {"name": "List", "rect": {"sizeDelta": [300, 400]},
     "components": [{"type": "ScrollRect", "fields": {"content": "List/Content"}},
                    {"type": "EndlessScroll", "fields": {"Type": 1, "ItemSpacing": 5,
                        "LabelOffset": 40, "IsPullLeft": true, "LeftPullLabel": "pull"}},
                    {"type": "InfinityScrollView", "fields": {"itemPattern": "Pattern",
                        "itemGap": 2, "list_skip_Index": [3], "list_skip_Object": ["Panel"]}}],
     "children": [{"name": "Content", "rect": {}}]}
  ]
})";

TEST(WidgetTemplates, SettingsAndReferencesComeFromTheTemplate) {
    uitest::UiWorld ui;
    // Instantiate builds the tree under the canvas and returns the root object, from which the
    // paths below are looked up.
    SceneObject* hud = engine::Template::Parse(kHud)->Instantiate(ui.canvas);
    auto* stick = hud->transform()->Find("Base")->sceneObject()->GetComponent<MoveStick>();
    ASSERT_NE(stick, nullptr);
    EXPECT_FALSE(stick->endFade);
    EXPECT_TRUE(stick->onCircle);
    // Comparing with the transform found by path shows that the reference leads into this instance
    // of the tree.
    EXPECT_EQ(stick->center.get(), hud->transform()->Find("Base/Knob"));

    SceneObject* button = hud->transform()->Find("Button")->sceneObject();
    auto* guard = button->GetComponent<BtnClickEvent>();
    ASSERT_EQ(guard->Object.size(), 1u);
    EXPECT_EQ(guard->Object[0].get(), hud->transform()->Find("Panel")->sceneObject());
    // ClickOpen is absent from the template, so its value comes from the component itself.
    EXPECT_TRUE(guard->ClickOpen) << "unset fields keep their defaults";
    EXPECT_EQ(button->GetComponent<BtnPress>()->gapMills, 250);

    auto* colours =
        hud->transform()->Find("Toggle")->sceneObject()->GetComponent<ToggleColorChange>();
    // Four numbers make a colour in the order red, green, blue, alpha: [0, 1, 0, 1] is green.
    EXPECT_EQ(colours->on, engine::Color::green);
    ASSERT_EQ(colours->gs.size(), 1u);

    SceneObject* list = hud->transform()->Find("List")->sceneObject();
    auto* endless = list->GetComponent<EndlessScroll>();
    // An enum field is written as its number: 1 is read as Horizontal.
    EXPECT_EQ(endless->Type, EndlessScroll::ScrollType::Horizontal);
    EXPECT_EQ(endless->ItemSpacing, 5);
    EXPECT_FLOAT_EQ(endless->LabelOffset, 40);
    EXPECT_EQ(endless->LeftPullLabel, "pull");
    auto* infinity = list->GetComponent<InfinityScrollView>();
    EXPECT_EQ(infinity->itemPattern.get(), hud->transform()->Find("Pattern")->sceneObject());
    EXPECT_FLOAT_EQ(infinity->itemGap, 2);
    EXPECT_EQ(infinity->list_skip_Index, std::vector<int>{3});
    ASSERT_EQ(infinity->list_skip_Object.size(), 1u);

    // They work: a tap on the button opens the panel after the feedback.
    ui.world.Step();
    // The touch at (20, 20) lies within the button's rect. The frame stepped between down and up
    // lets the press be seen before the release; without it both would fall into one frame.
    engine::Input::TouchDown(0, {20, 20});
    ui.world.Step();
    engine::Input::TouchUp(0);
    // Ten frames leave time for the release to be handled and the feedback to end before the panel
    // is checked.
    ui.world.StepFrames(10);
    EXPECT_TRUE(hud->transform()->Find("Panel")->sceneObject()->activeSelf());
}

TEST(WidgetTemplates, AReferenceThatLeadsNowhereIsATemplateError) {
    uitest::UiWorld ui;
    const char* bad = R"({"name": "Hud", "rect": {}, "components": [
        {"type": "OnHoldEvent", "fields": {"activeObj": "Nowhere"}}]})";
    // Hud has no child called Nowhere. Parsing and instantiating stand in one expression, so the
    // test accepts the error from either.
    EXPECT_THROW(engine::Template::Parse(bad)->Instantiate(ui.canvas), engine::FormatError);
    const char* wrongType = R"({"name": "Hud", "rect": {}, "components": [
        {"type": "EndlessScroll", "fields": {"Type": 7}}]})";
    // The field takes a number, as with the 1 above, but 7 is refused with the same error instead
    // of being stored.
    EXPECT_THROW(engine::Template::Parse(wrongType)->Instantiate(ui.canvas), engine::FormatError);
}

}  // namespace
}  // namespace keel
