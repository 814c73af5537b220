/*
 * Checks that JSON templates turn into live object hierarchies and that malformed text is refused.
 * A probe component registered for each fixture test copies its label during Awake, which makes
 * the order of building visible: objects first, then fields, then Awake. One panel template is
 * instantiated and inspected node by node, and also parsed, written and parsed again to show that
 * nothing is lost. The parse tests need neither a world nor a registered component, because a bad
 * shape is refused before anything is instantiated.
 */
#include "engine/template/Template.h"

#include <gtest/gtest.h>

#include "engine/Errors.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Transform.h"
#include "engine/template/ComponentRegistry.h"
#include "engine/test/World.h"

namespace keel::engine_services_test {
namespace {

using engine::SceneObject;
using engine::Template;
using engine::TemplateContext;
using engine::TemplateValue;

class Probe : public engine::Component {
public:
    std::string label;
    float speed = 0;
    SceneObject* target = nullptr;
    // The starting text differs from an empty label, so a test can tell an Awake that never ran
    // from one that ran with no label set.
    std::string labelAtAwake = "(not awake)";
    void ReadFields(const TemplateValue& f, const TemplateContext& ctx) {
        label = f.GetString("label");
        speed = f.GetFloat("speed", -1);
        // The path names a descendant, so the lookup can succeed only if the children exist before
        // the fields of their parent's components are read.
        target = ctx.FindObject(f.GetString("target"));
    }
    void Awake() override { labelAtAwake = label; }
};

class TemplateTest : public ::testing::Test {
protected:
    // Registration is not tied to the world member, so TearDown has to undo it or the type would
    // still be registered for later tests.
    void SetUp() override { engine::ComponentRegistry::Register<Probe>("Probe"); }
    void TearDown() override { engine::ComponentRegistry::Unregister("Probe"); }
    engine::test::World world;
};

constexpr const char* kPanel = R"({
  "name": "Panel", "layer": 5, "tag": "UI",
  "rect": {"anchorMin": [0, 0], "anchorMax": [1, 1], "pivot": [0, 1],
           "anchoredPosition": [3, 4], "sizeDelta": [-10, -20]},
  "components": [{"type": "Probe", "fields": {"label": "root", "speed": 2.5,
                                               "target": "Body/Icon"}}],
  "children": [
    {"name": "Body", "transform": {"position": [1, 2, 3], "euler": [0, 90, 0], "scale": [2, 2, 2]},
     "children": [{"name": "Icon", "active": false,
                   "components": [{"type": "Probe", "enabled": false}]}]},
    {"name": "Ghost", "components": [{"type": "NotRegistered"}]}
  ]})";

TEST_F(TemplateTest, InstantiateBuildsTheHierarchyWithFieldsSetBeforeAwake) {
    auto tpl = Template::Parse(kPanel);
    SceneObject* root = tpl->Instantiate();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->name(), "Panel");
    EXPECT_EQ(root->layer(), 5);
    EXPECT_EQ(root->tag(), "UI");
    auto* rt = root->rectTransform();
    ASSERT_TRUE(rt);
    EXPECT_EQ(rt->anchorMax(), engine::Vector2(1, 1));
    EXPECT_EQ(rt->pivot(), engine::Vector2(0, 1));
    EXPECT_EQ(rt->anchoredPosition(), engine::Vector2(3, 4));
    EXPECT_EQ(rt->sizeDelta(), engine::Vector2(-10, -20));

    auto* probe = root->GetComponent<Probe>();
    ASSERT_TRUE(probe);
    // Awake copied "root", so the fields were read before it ran.
    EXPECT_EQ(probe->labelAtAwake, "root");
    EXPECT_FLOAT_EQ(probe->speed, 2.5f);
    ASSERT_TRUE(probe->target);
    EXPECT_EQ(probe->target->name(), "Icon");

    auto* body = root->transform()->Find("Body");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->localPosition(), engine::Vector3(1, 2, 3));
    EXPECT_NEAR(body->localEulerAngles().y, 90, 1e-3);
    EXPECT_EQ(body->localScale(), engine::Vector3(2, 2, 2));
    // Body is described by "transform" and not by "rect", so it gets a plain transform even under
    // a parent that has a rect.
    EXPECT_FALSE(body->sceneObject()->rectTransform());

    auto* icon = probe->target;
    EXPECT_FALSE(icon->activeSelf());
    auto* iconProbe = icon->GetComponent<Probe>();
    ASSERT_TRUE(iconProbe);
    EXPECT_FALSE(iconProbe->enabled());
    EXPECT_EQ(iconProbe->labelAtAwake, "(not awake)") << "inactive objects are not awoken";

    // An unknown component type does not stop the build: the object is still made, and a warning
    // in the log names the type.
    auto* ghost = root->transform()->Find("Ghost");
    ASSERT_TRUE(ghost);
    EXPECT_EQ(ghost->sceneObject()->allComponents().size(), 1u);
    EXPECT_TRUE(world.log().Contains(engine::LogLevel::Warning, "NotRegistered"));

    // Each instantiation makes new objects.
    SceneObject* second = tpl->Instantiate(root->transform());
    EXPECT_NE(second, root);
    EXPECT_EQ(second->transform()->parent(), root->transform());
}

// Awake is put off, not skipped: the probe of an inactive root holds its starting text until
// SetActive(true), and then copies a label that is empty because the template gives no fields.
TEST_F(TemplateTest, AnInactiveRootStaysInactiveAndJsonRoundTrips) {
    auto tpl = Template::Parse(R"({"name":"Off","active":false,"components":[{"type":"Probe"}]})");
    SceneObject* root = tpl->Instantiate();
    EXPECT_FALSE(root->activeSelf());
    Probe* probe = root->GetComponent<Probe>();
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->labelAtAwake, "(not awake)");
    root->SetActive(true);
    EXPECT_EQ(probe->labelAtAwake, "");

    // Written text is compared with written text, since kPanel's own spacing need not match what
    // ToJson produces. The name check two levels down shows that the children survive as well.
    auto back = Template::Parse(Template::Parse(kPanel)->ToJson());
    EXPECT_EQ(back->ToJson(), Template::Parse(kPanel)->ToJson());
    EXPECT_EQ(back->root().children.at(0).children.at(0).name, "Icon");
}

TEST(TemplateParse, BadShapesAreFormatErrors) {
    // Each entry has one fault, such as a position of two numbers, a pivot holding a string, a
    // component without a type, or a child that is not an object.
    const char* cases[] = {
        "",
        "[]",
        R"({"name": 3})",
        R"({"active": "yes"})",
        R"({"transform": {"position": [1, 2]}})",
        R"({"rect": {"pivot": [1, "a"]}})",
        R"({"components": {}})",
        R"({"components": [{"fields": {}}]})",
        R"({"components": [{"type": "Probe", "fields": []}]})",
        R"({"children": [3]})",
    };
    for (const char* c : cases)
        EXPECT_THROW(Template::Parse(c), engine::FormatError) << c;
    // Three hundred children arrays are opened and none is closed; this must end in the same
    // exception as the small cases.
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += R"({"children":[)";
    EXPECT_THROW(Template::Parse(deep), engine::FormatError);
    // Nested far deeper than any template: refused while parsing, not by a stack overflow.
    const std::string abyss =
        R"({"name":"x","extra":)" + std::string(100000, '[') + std::string(100000, ']') + "}";
    // A plain EXPECT_THROW would not do, because the message matters: the brackets are balanced,
    // so only the depth limit may be the reason for refusal. The nesting sits under a key that the
    // other templates here do not use.
    try {
        Template::Parse(abyss);
        ADD_FAILURE() << "a template nested 100,000 levels deep was accepted";
    } catch (const engine::FormatError& e) {
        EXPECT_NE(std::string(e.what()).find("nested deeper than"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace keel::engine_services_test
