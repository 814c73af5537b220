// The SVG picture of a scene's UI: the rects it writes for a small layout, what it leaves out,
// and the order in which canvases are painted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "engine/Errors.h"
#include "engine/RectTransform.h"
#include "engine/SceneManager.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/test/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/Text.h"
#include "engine/ui/UiSnapshot.h"
#include "UiKit.h"

namespace keel::engine {
namespace {

// Takes SVG pictures of small UI scenes and checks the text of the result: positions, colours,
// escaping, clipping and paint order. Find pulls one element out of the SVG by its data-name and
// returns it as a Box, while tests about order or nesting compare string offsets instead. The
// fixture builds an 800 x 600 canvas with a few elements, and a test steps the world so that
// layout is done before it takes the picture. UI coordinates grow upwards and SVG ones downwards,
// so an expected y is 600 minus the element's top edge.
struct Box {
    std::string tag;
    double x = -1, y = -1, width = -1, height = -1;
    std::string fill;
};

// The element written for `name`: its tag and the numbers of its attributes.
Box Find(const std::string& svg, const std::string& name) {
    // The name goes into the pattern as it is, so it must not contain characters with a meaning in
    // regular expressions. The first match wins.
    const std::regex element("<(rect|text) data-name=\"" + name + "\"([^>]*)>");
    std::smatch m;
    Box box;
    // A missing element gives an empty tag and -1 for each number, so the caller's comparisons
    // fail and nothing throws.
    if (!std::regex_search(svg, m, element)) return box;
    box.tag = m[1];
    const std::string attributes = m[2];
    auto number = [&](const char* attribute) {
        std::smatch a;
        // The leading space ties the match to a whole attribute name, so "width" cannot match the
        // end of a longer name such as "stroke-width".
        const std::regex pattern(std::string(" ") + attribute + "=\"([-0-9.e]+)\"");
        return std::regex_search(attributes, a, pattern) ? std::stod(a[1]) : -1.0;
    };
    box.x = number("x");
    box.y = number("y");
    box.width = number("width");
    box.height = number("height");
    std::smatch f;
    // The equals sign right after the name keeps fill-opacity from matching.
    if (std::regex_search(attributes, f, std::regex(" fill=\"([^\"]*)\""))) box.fill = f[1];
    return box;
}

using uitest::Element;

class UiSnapshot : public ::testing::Test {
protected:
    void SetUp() override {
        Screen::SetSize(800, 600);
        SceneObject* root = SceneObject::CreateUI("Canvas");
        canvas = root->AddComponent<Canvas>();
        // A bar across the top 100 pixels, a button 200 x 50 at (100, 50) from the lower-left.
        RectTransform* bar =
            Element("bar", root->transform(), {0, 1}, {1, 1}, {0.5f, 1}, {0, 0}, {0, 100});
        bar->sceneObject()->AddComponent<Image>()->SetColor(Color(1, 0, 0, 1));
        RectTransform* button =
            Element("button", root->transform(), {0, 0}, {0, 0}, {0, 0}, {100, 50}, {200, 50});
        button->sceneObject()->AddComponent<Image>()->SetColor(Color(0, 0, 1, 0.5f));
        // A label filling the button, with a text that XML must not read as markup.
        RectTransform* label =
            Element("label", button, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
        auto* text = label->sceneObject()->AddComponent<Text>();
        text->SetText("Tom & <Jerry>");
        text->SetAlignment(TextAnchor::MiddleCenter);
        // An empty frame: an outline only.
        Element("frame", root->transform(), {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0},
                {40, 20});
        // Hidden: an inactive element, and everything below it.
        RectTransform* hidden =
            Element("hidden", root->transform(), {0, 0}, {0, 0}, {0, 0}, {0, 0}, {10, 10});
        Element("hiddenChild", hidden, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {10, 10});
        // Only the parent is switched off; the child below it has to disappear because of its
        // parent's state.
        hidden->sceneObject()->SetActive(false);
    }
    // The screen size is global and outlives the test, so it is set back for the tests that
    // follow.
    void TearDown() override { Screen::SetSize(1280, 720); }

    test::World world;
    Canvas* canvas = nullptr;
};

TEST_F(UiSnapshot, WritesEachElementsScreenRectWithYDown) {
    world.Step();
    const std::string svg = UiSnapshotSvg(SceneManager::GetActiveScene());
    struct Case {
        const char* name;
        const char* tag;
        double x, y, width, height;
    };
    // The frame is 40 x 20 around the screen's centre (400, 300), so its corner is (400 - 20, 300
    // - 10) = (380, 290). The bar hangs from the top edge, hence y 0.
    const Case cases[] = {
        {"Canvas", "rect", 0, 0, 800, 600},
        {"bar", "rect", 0, 0, 800, 100},
        // lower-left (100, 50), 50 high: its top is 100 pixels above the bottom, y = 600 - 100.
        {"button", "rect", 100, 500, 200, 50},
        {"frame", "rect", 380, 290, 40, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Box box = Find(svg, c.name);
        EXPECT_EQ(box.tag, c.tag);
        EXPECT_DOUBLE_EQ(box.x, c.x);
        EXPECT_DOUBLE_EQ(box.y, c.y);
        EXPECT_DOUBLE_EQ(box.width, c.width);
        EXPECT_DOUBLE_EQ(box.height, c.height);
    }
    EXPECT_EQ(Find(svg, "bar").fill, "rgb(255,0,0)");
    // The colour's alpha of 0.5 appears as a separate fill-opacity, apart from the rgb value.
    EXPECT_NE(svg.find("data-name=\"button\" x=\"100\" y=\"500\" width=\"200\" height=\"50\" "
                       "fill=\"rgb(0,0,255)\" fill-opacity=\"0.5\""),
              std::string::npos)
        << svg;
    EXPECT_EQ(Find(svg, "frame").fill, "none") << "an element without an image is an outline";
}

TEST_F(UiSnapshot, TextsAreTextEscapedForXml) {
    world.Step();
    const std::string svg = UiSnapshotSvg(SceneManager::GetActiveScene());
    // Centred in the button: x 100 + 100, y 500 + 25.
    EXPECT_NE(svg.find("<text data-name=\"label\" x=\"200\" y=\"525\""), std::string::npos) << svg;
    EXPECT_NE(svg.find(">Tom &amp; &lt;Jerry&gt;</text>"), std::string::npos) << svg;
    EXPECT_EQ(svg.find("<Jerry>"), std::string::npos);
}

TEST_F(UiSnapshot, LeavesOutHiddenElementsAndDisabledCanvases) {
    world.Step();
    std::string svg = UiSnapshotSvg(SceneManager::GetActiveScene());
    // The substring also occurs in "hiddenChild", so one search covers both elements.
    EXPECT_EQ(svg.find("hidden"), std::string::npos) << svg;
    EXPECT_NE(svg.find("\"bar\""), std::string::npos);

    canvas->SetEnabled(false);
    // No step in between: the picture follows the canvas's enabled state at the moment it is
    // taken.
    svg = UiSnapshotSvg(SceneManager::GetActiveScene());
    EXPECT_EQ(svg.find("\"bar\""), std::string::npos) << svg;
}

// By sorting order the canvases paint as Back (-1), tip (0), Canvas (5) and Popup (10). They are
// created in a different order, so creation order cannot produce this result.
TEST_F(UiSnapshot, PaintsCanvasesInSortingOrder) {
    canvas->SetSortingOrder(5);
    auto* popup = SceneObject::CreateUI("Popup");
    popup->AddComponent<Canvas>()->SetSortingOrder(10);
    auto* back = SceneObject::CreateUI("Back");
    back->AddComponent<Canvas>()->SetSortingOrder(-1);
    // A nested canvas with its own sorting paints apart from its parent canvas.
    RectTransform* tip = Element("tip", popup->transform(), {0, 0}, {0, 0}, {0, 0}, {0, 0}, {5, 5});
    auto* nested = tip->sceneObject()->AddComponent<Canvas>();
    // Makes the nested canvas use its own order of 0. That puts it below the main canvas although
    // its parent, Popup, paints on top.
    nested->SetOverrideSorting(true);
    nested->SetSortingOrder(0);
    world.Step();
    const std::string svg = UiSnapshotSvg(SceneManager::GetActiveScene());
    const size_t backAt = svg.find("data-canvas=\"Back\""), tipAt = svg.find("data-canvas=\"tip\"");
    const size_t mainAt = svg.find("data-canvas=\"Canvas\""),
                 popupAt = svg.find("data-canvas=\"Popup\"");
    ASSERT_NE(backAt, std::string::npos) << svg;
    ASSERT_NE(tipAt, std::string::npos) << svg;
    EXPECT_LT(backAt, tipAt);
    EXPECT_LT(tipAt, mainAt);
    EXPECT_LT(mainAt, popupAt);
    // The tip's own element must lie between the start of its canvas and the start of the main
    // one, so it is drawn with its own canvas and not with Popup's.
    EXPECT_GT(svg.find("data-name=\"tip\""), tipAt);
    EXPECT_LT(svg.find("data-name=\"tip\""), mainAt);
}

TEST_F(UiSnapshot, ClipsWhatLiesBelowAMask) {
    // The viewport's top is 100 + 300 = 400 above the bottom, so the clip rect starts at y 600 -
    // 400 = 200.
    RectTransform* viewport =
        Element("viewport", canvas->transform(), {0, 0}, {0, 0}, {0, 0}, {500, 100}, {200, 300});
    viewport->sceneObject()->AddComponent<RectMask>();
    // Hangs from the viewport's top edge but is moved up by 100, so it covers y 100 to 150 in the
    // picture, wholly above the mask. It is still written, and hiding it is left to the clip path.
    Element("row", viewport, {0, 1}, {1, 1}, {0.5f, 1}, {0, 100}, {0, 50});
    world.Step();
    const std::string svg = UiSnapshotSvg(SceneManager::GetActiveScene());
    const size_t clip = svg.find(
        "<clipPath id=\"clip1\">  <rect data-name=\"viewport\" x=\"500\" "
        "y=\"200\" width=\"200\" height=\"300\"/></clipPath>");
    ASSERT_NE(clip, std::string::npos) << svg;
    // Each search starts where the previous one matched, so the group found is one that follows
    // the clip path's definition, and the closing tag is the first after that group opens.
    const size_t group = svg.find("<g clip-path=\"url(#clip1)\">", clip);
    const size_t row = svg.find("data-name=\"row\" x=\"500\" y=\"100\"", group);
    const size_t end = svg.find("</g>", group);
    EXPECT_LT(group, row) << "the row, above the viewport, is drawn clipped to it";
    EXPECT_LT(row, end);
}

TEST_F(UiSnapshot, WritesTheFileWholeOrReportsWhy) {
    world.Step();
    const auto path = std::filesystem::temp_directory_path() / "keel-ui-snapshot-test.svg";
    WriteUiSnapshot(SceneManager::GetActiveScene(), path.string());
    std::ifstream in(path);
    std::stringstream read;
    read << in.rdbuf();
    // The scene does not change between writing and this second rendering, so the file must match
    // it byte for byte.
    EXPECT_EQ(read.str(), UiSnapshotSvg(SceneManager::GetActiveScene()));
    // The closing tag with its newline is 7 characters long, so finding it at size - 7 means that
    // the file ends with it.
    EXPECT_EQ(read.str().rfind("</svg>\n"), read.str().size() - 7);
    std::filesystem::remove(path);
    EXPECT_THROW(WriteUiSnapshot(SceneManager::GetActiveScene(), "/nonexistent-dir/x.svg"),
                 IOError);
}

// Whatever a game puts in its names and texts, the picture stays well-formed XML in UTF-8: markup
// characters escaped, bytes that are no UTF-8 replaced, characters XML does not allow blanked.
TEST_F(UiSnapshot, OddTextsKeepTheFileWellFormed) {
    struct Case {
        const char* what;
        std::string text;
        std::string written;
    };
    // Bytes that are not valid UTF-8 are replaced one by one: the overlong pair gives two
    // replacement characters, the surrogate three and the four-byte sequence four. A well-formed
    // character that XML forbids becomes a single space, even when it takes three bytes. The tab
    // is allowed and stays. Some literals are split because a following "b" would be read as part
    // of the hex escape, and the control case passes its length because it contains a zero byte.
    const Case cases[] = {
        {"markup and quotes", "<&\"'>", "&lt;&amp;&quot;&apos;&gt;"},
        {"a lone continuation byte",
         "a\x80"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"a cut two-byte sequence at the end", "ab\xC3", "ab\xEF\xBF\xBD"},
        {"an overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"an encoded surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"past the last code point", "\xF4\x90\x80\x80",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a noncharacter XML forbids",
         "x\xEF\xBF\xBE"
         "y",
         "x y"},
        {"control characters", std::string("a\0b\x1F", 4) + "c\td", "a b c\td"},
        {"valid UTF-8 kept", "caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
    };
    // Looked up once before the loop, because each case renames the object and a later search for
    // "label" would not find it.
    SceneObject* label = SceneObject::Find("label");
    ASSERT_NE(label, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        label->GetComponent<Text>()->SetText(c.text);
        // The same text goes into the name as well, so both the attribute and the element content
        // are checked.
        label->SetName("label" + c.text);
        world.Step();
        const std::string svg = UiSnapshotSvg(SceneManager::GetActiveScene());
        // A plain search, since these names contain characters that Find would take as part of its
        // pattern.
        EXPECT_NE(svg.find(">" + c.written + "</text>"), std::string::npos) << svg;
        EXPECT_NE(svg.find("data-name=\"label" + c.written + "\""), std::string::npos) << svg;
    }
}

// A tree nested far deeper than any real UI is still pictured, without running out of stack.
TEST_F(UiSnapshot, ElementsNestedTenThousandDeep) {
    // Each level stretches over its parent with no margin, so all of them keep the canvas's 800 x
    // 600 and the leaf's position is easy to work out.
    Transform* parent = canvas->transform();
    for (int i = 0; i < 10000; ++i)
        parent =
            Element("d" + std::to_string(i), parent, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    // The mask sits on the deepest level, so clipping is exercised at full depth too.
    parent->sceneObject()->AddComponent<RectMask>();
    Element("leaf", parent, {0, 0}, {0, 0}, {0, 0}, {10, 20}, {30, 40});
    world.Step();
    const std::string svg = UiSnapshotSvg(SceneManager::GetActiveScene());
    const Box leaf = Find(svg, "leaf");
    EXPECT_DOUBLE_EQ(leaf.x, 10);
    // The leaf's top is 20 + 40 = 60 above the bottom, and 600 - 60 = 540.
    EXPECT_DOUBLE_EQ(leaf.y, 540);
    EXPECT_NE(svg.find("data-name=\"d9999\""), std::string::npos);
}

// Turned and scaled parents move and size what lies below them: the box is the screen bounds of
// the element's world corners.
TEST_F(UiSnapshot, TurnedAndScaledParentsPlaceTheirChildren) {
    RectTransform* panel = Element("panel", canvas->transform(), {0.5f, 0.5f}, {0.5f, 0.5f},
                                   {0.5f, 0.5f}, {50, -20}, {200, 100});
    // The uneven scale combined with the child's own turn shears the child, so its box cannot be
    // had by turning and scaling a size; it takes all four corners.
    panel->SetLocalScale({2, 0.5f, 1});
    panel->SetLocalRotation(Quaternion::Euler({0, 0, 30}));
    RectTransform* inner = Element("inner", panel, {0, 0}, {1, 0.5f}, {0, 0}, {10, 5}, {-20, 10});
    inner->SetLocalRotation(Quaternion::Euler({0, 0, -75}));
    world.Step();
    const std::string svg = UiSnapshotSvg(SceneManager::GetActiveScene());
    for (RectTransform* rect : {panel, inner}) {
        SCOPED_TRACE(rect->sceneObject()->name());
        // Starts inside out, so the first corner replaces both limits.
        Vector2 low(1e9f, 1e9f), high(-1e9f, -1e9f);
        for (const Vector3& corner : rect->GetWorldCorners()) {
            low = Vector2::Min(low, {corner.x, corner.y});
            high = Vector2::Max(high, {corner.x, corner.y});
        }
        const Box box = Find(svg, rect->sceneObject()->name());
        EXPECT_NEAR(box.x, low.x, 0.01);
        // The box's y is its upper edge, which is the highest corner once the axis is flipped.
        EXPECT_NEAR(box.y, 600 - high.y, 0.01);
        // A width is the difference of two edges, so it is allowed twice the error of a single
        // edge.
        EXPECT_NEAR(box.width, high.x - low.x, 0.02);
        EXPECT_NEAR(box.height, high.y - low.y, 0.02);
    }
}

}  // namespace
}  // namespace keel::engine
