// UI components carried by templates: settings and references to other objects of the template.
#include <gtest/gtest.h>

#include "engine/Errors.h"
#include "engine/template/Template.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Scrollbar.h"
#include "engine/ui/Text.h"
#include "support/UIFixture.h"

namespace keel::engine {
namespace {

// References between objects are written as paths that start below the root, such as
// "Scroll/View/Content", even on a component that sits on Scroll itself. Enum fields are plain
// numbers, and the test pins two of them: movementType 2 is Clamped, direction 2 is BottomToTop.
// Renumbering either enum would change the meaning of stored templates.
constexpr const char* kList = R"({
  "name": "List", "rect": {},
  "components": [{"type": "Canvas", "fields": {"sortingOrder": 4}}, {"type": "UIRaycaster"}],
  "children": [
    {"name": "Scroll", "rect": {"anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
                                "sizeDelta": [200, 300]},
     "components": [{"type": "Image", "fields": {"color": [1, 0, 0, 0.5]}},
                    {"type": "ScrollRect", "fields": {"content": "Scroll/View/Content",
                        "viewport": "Scroll/View", "horizontal": false, "movementType": 2,
                        "verticalScrollbar": "Scroll/Bar"}}],
     "children": [
       {"name": "View", "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
        "components": [{"type": "RectMask"}],
        "children": [{"name": "Content", "rect": {"anchorMin": [0, 1], "anchorMax": [1, 1],
                                                  "pivot": [0, 1], "sizeDelta": [0, 900]},
                      "children": [{"name": "Label", "rect": {},
                                    "components": [{"type": "Text",
                                        "fields": {"text": "row", "fontSize": 24}}]}]}]},
       {"name": "Bar", "rect": {"anchorMin": [1, 0], "anchorMax": [1, 1]},
        "components": [{"type": "Scrollbar", "fields": {"direction": 2,
                            "handleRect": "Scroll/Bar/Handle",
                            "targetGraphic": "Scroll/Bar/Handle"}}],
        "children": [{"name": "Handle", "rect": {},
                      "components": [{"type": "Image", "fields": {"type": 3}}]}]}]}]})";

TEST(UITemplates, ComponentsAndTheirReferences) {
    uitest::UIScene s;
    SceneObject* list = Template::Parse(kList)->Instantiate();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetComponent<Canvas>()->sortingOrder(), 4);
    Transform* scroll = list->transform()->Find("Scroll");
    auto* rect = scroll->sceneObject()->GetComponent<ScrollRect>();
    ASSERT_NE(rect, nullptr);
    // Find takes a path relative to the transform it is called on, so "View/Content" here and
    // "Scroll/View/Content" in the template name the same object.
    EXPECT_EQ(rect->content(), scroll->Find("View/Content"));
    EXPECT_EQ(rect->viewport(), scroll->Find("View"));
    EXPECT_FALSE(rect->horizontal());
    EXPECT_EQ(rect->movementType(), ScrollRect::MovementType::Clamped);
    auto* bar = scroll->Find("Bar")->sceneObject()->GetComponent<Scrollbar>();
    EXPECT_EQ(rect->verticalScrollbar(), bar);
    EXPECT_EQ(bar->direction(), Scrollbar::Direction::BottomToTop);
    // The template names an object, but the field holds a component: the reference resolves to the
    // Image on Handle.
    EXPECT_EQ(bar->targetGraphic(),
              scroll->Find("Bar/Handle")->sceneObject()->GetComponent<Image>());
    EXPECT_EQ(scroll->sceneObject()->GetComponent<Image>()->color().a, 0.5f);
    EXPECT_EQ(scroll->Find("View/Content/Label")->sceneObject()->GetComponent<Text>()->fontSize(),
              24);
    // The bar takes its size in a frame, not on instantiation: 300 visible of 900 is a third.
    s.world.Step();
    EXPECT_NEAR(bar->size(), 300.0f / 900, 1e-5) << "the bar follows its scroll rect";
    // Scroll hangs by its lower left corner from that of the canvas and measures 200 x 300, so
    // (50, 50) lies on it. The hit carries the canvas's sortingOrder of 4, which shows that the
    // field reached the raycaster too.
    PointerEventData at(s.events);
    at.position = {50, 50};
    std::vector<UIRaycastHit> hits;
    s.events->RaycastAll(at, hits);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front().sortingOrder, 4);
}

TEST(UITemplates, BadReferencesAreTemplateErrors) {
    uitest::UIScene s;
    // In turn: a path to no object, a number where a path belongs, a ScrollRect on an object
    // without a rect, a target without a graphic, and a number outside the enum.
    const char* cases[] = {
        R"({"name":"A","rect":{},"components":[{"type":"ScrollRect","fields":{"content":"nope"}}]})",
        R"({"name":"A","rect":{},"components":[{"type":"ScrollRect","fields":{"content":7}}]})",
        R"({"name":"A","components":[{"type":"ScrollRect","fields":{"content":""}}]})",
        R"({"name":"A","rect":{},"components":[{"type":"Scrollbar","fields":{"targetGraphic":""}}]})",
        R"({"name":"A","rect":{},"components":[{"type":"Canvas","fields":{"renderMode":9}}]})",
    };
    for (const char* json : cases) {
        // Parsing stands outside the EXPECT_THROW on purpose: these texts are well formed, and the
        // errors show only when objects are made. The cases share the name "A", so an object left
        // by one would be found by the check after it.
        auto tpl = Template::Parse(json);
        EXPECT_THROW(tpl->Instantiate(), FormatError) << json;
        EXPECT_EQ(SceneObject::Find("A"), nullptr) << "nothing is left of a failed copy";
    }
}

}  // namespace
}  // namespace keel::engine
