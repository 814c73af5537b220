// The offscreen display draws what a person would see: sprites tinted, fills, masks, order,
// texts with real glyphs, and the world through the main camera, checked pixel by pixel.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "DisplayFixture.h"
#include "engine/camera/Camera.h"
#include "engine/particles/ParticleSystem.h"
#include "engine/sprite/SpriteRenderer.h"
#include "engine/tilemap/Tilemap.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRectGeometry.h"

namespace keel::displaytest {
namespace {

using engine::Image;

// The colour expected of an opaque tint: each channel is multiplied and rounded to nearest, halves
// upward, so 50 * 0.25 = 12.5 gives 13. The tint's alpha is ignored and the result is always
// opaque, so blended cases have to work out their own value.
Color32 Times(Color32 pixel, Color tint) {
    auto m = [](uint8_t p, float t) { return static_cast<uint8_t>(std::lround(p * t)); };
    return {m(pixel.r, tint.r), m(pixel.g, tint.g), m(pixel.b, tint.b), 255};
}

TEST_F(DisplayTest, CentreOfEachImageIsItsSpritePixelTimesItsTint) {
    struct Case {
        Color32 pixel;
        Color tint;
    };
    const Case cases[] = {
        {{255, 255, 255, 255}, Color(1, 0, 0)},
        {{200, 100, 50, 255}, Color(1, 1, 1)},
        {{200, 100, 50, 255}, Color(0.5f, 1, 0.25f)},
        {{0, 255, 128, 255}, Color(0.8f, 0.6f, 1)},
    };
    // The images stand 50 apart and are 40 wide, so 10 pixels of background separate them and one
    // Draw serves all the cases. Each centre is kept at the same index as its case.
    std::vector<Vector2> centres;
    float x = 4;
    for (const Case& c : cases) {
        ImageBox("img", canvas, {x, 20}, {40, 30}, c.tint, SolidSprite(c.pixel));
        centres.push_back({x + 20, 35});
        x += 50;
    }
    Draw();
    for (size_t i = 0; i < centres.size(); ++i)
        EXPECT_TRUE(Near(AtPoint(centres[i]), Times(cases[i].pixel, cases[i].tint)))
            << "image " << i;
    EXPECT_TRUE(Near(At(2, 2), kBackground));
}

TEST_F(DisplayTest, ASpriteOfASheetShowsItsOwnRegion) {
    // A 4x2 sheet: the left half red, the right half blue; the sprite is the right half.
    auto sheet = SolidTexture(4, 2, {255, 0, 0, 255});
    // Each test here that repaints a texture makes it readable before its first SetPixel.
    sheet->SetReadable(true);
    for (int y = 0; y < 2; ++y)
        for (int px = 2; px < 4; ++px)
            sheet->SetPixel(px, y, Color32(0, 0, 255, 255));
    auto sprite =
        std::make_shared<engine::Sprite>("right", sheet, engine::Rect(2, 0, 2, 2), Vector2(1, 1));
    ImageBox("img", canvas, {10, 10}, {60, 60}, Color(1, 1, 1), sprite);
    Draw();
    EXPECT_TRUE(Near(At(40, 40), {0, 0, 255, 255}));
    // Close to the image's left edge, where the whole sheet stretched over the image would show
    // red. The middle alone would not settle it, as the sheet's two halves meet there.
    EXPECT_TRUE(Near(At(12, 12), {0, 0, 255, 255}));
}

TEST_F(DisplayTest, GroupAlphaAndTintAlphaBlendOverWhatIsBehind) {
    // The group's box starts at the canvas's origin and covers it, so the children's positions
    // read as canvas positions.
    SceneObject* group = Box("group", canvas, {0, 0}, {kW, kH})->sceneObject();
    group->AddComponent<engine::CanvasGroup>()->SetAlpha(0.5f);
    ImageBox("img", group->transform(), {10, 10}, {50, 50}, Color(1, 1, 1, 0.5f),
             SolidSprite({255, 255, 255, 255}));
    ImageBox("hidden", group->transform(), {100, 10}, {50, 50}, Color(1, 1, 1, 0),
             SolidSprite({255, 255, 255, 255}));
    Draw();
    // The two alphas multiply: 0.5 of the group times 0.5 of the tint. White over a background
    // level of 32 is then 255 * 0.25 + 32 * 0.75 = 87.75, rounded to 88. The 32 is written out
    // here, so it has to change along with kBackground.
    const float a = 0.25f;
    const auto mix = static_cast<uint8_t>(std::lround(255 * a + 32 * (1 - a)));
    EXPECT_TRUE(Near(At(35, 35), {mix, mix, mix, 255}, 3));
    EXPECT_TRUE(Near(At(125, 35), kBackground));
}

TEST_F(DisplayTest, AnImageWithoutASpriteIsARectInItsColour) {
    ImageBox("plain", canvas, {20, 20}, {30, 30}, Color(0, 1, 0));
    Draw();
    // The image covers 20 up to 50 on both axes. The probes stay a pixel or more away from the
    // edges, so the test does not depend on how an edge pixel is rounded.
    EXPECT_TRUE(Near(At(21, 21), {0, 255, 0, 255}));
    EXPECT_TRUE(Near(At(48, 48), {0, 255, 0, 255}));
    EXPECT_TRUE(Near(At(51, 35), kBackground));
    EXPECT_TRUE(Near(At(35, 51), kBackground));
}

TEST_F(DisplayTest, AFillAtThirtyPercentShowsTheRightPart) {
    using Method = Image::FillMethod;
    struct Probe {
        Vector2 at;  // fractions of the image
        bool shown;
    };
    struct Case {
        const char* name;
        Method method;
        int origin;
        bool clockwise;
        std::vector<Probe> probes;
    };
    // Gives a point as fractions of the image, with degrees counted counter-clockwise from the
    // right and y upward. A clockwise fill therefore runs through falling angles.
    auto polar = [](Vector2 centre, float degrees, float radius) {
        const float r = degrees * 3.14159265f / 180;
        return Vector2(centre.x + std::cos(r) * radius, centre.y + std::sin(r) * radius);
    };
    const Vector2 mid(0.5f, 0.5f), bottom(0.5f, 0), corner(0, 0);
    // The meaning of origin depends on the method: 0 is the left for a horizontal fill but the
    // bottom for a vertical or whole-turn one, and 2 is the top of a whole turn. At 0.3, the
    // clockwise quarter turn shows 90 down to 63 degrees, the half turn 180 down to 126, the whole
    // turn from the bottom 270 down to 162, and the counter-clockwise one from the top 90 up to
    // 198. Probes lie clearly on one side of these limits.
    const std::vector<Case> cases = {
        {"horizontal from the left",
         Method::Horizontal,
         0,
         true,
         {{{0.15f, 0.5f}, true}, {{0.45f, 0.5f}, false}, {{0.9f, 0.5f}, false}}},
        {"horizontal from the right",
         Method::Horizontal,
         1,
         true,
         {{{0.85f, 0.5f}, true}, {{0.55f, 0.5f}, false}, {{0.1f, 0.5f}, false}}},
        {"vertical from the bottom",
         Method::Vertical,
         0,
         true,
         {{{0.5f, 0.15f}, true}, {{0.5f, 0.45f}, false}}},
        {"vertical from the top",
         Method::Vertical,
         1,
         true,
         {{{0.5f, 0.85f}, true}, {{0.5f, 0.55f}, false}}},
        // A quarter turn around the lower-left corner: 27 degrees of it.
        {"radial 90 clockwise",
         Method::Radial90,
         0,
         true,
         {{polar(corner, 80, 0.5f), true}, {polar(corner, 30, 0.5f), false}}},
        {"radial 90 counter-clockwise",
         Method::Radial90,
         0,
         false,
         {{polar(corner, 12, 0.5f), true}, {polar(corner, 60, 0.5f), false}}},
        // A half turn around the bottom edge's middle: 54 degrees from the left.
        {"radial 180 clockwise",
         Method::Radial180,
         0,
         true,
         {{polar(bottom, 160, 0.3f), true},
          {polar(bottom, 90, 0.3f), false},
          {polar(bottom, 20, 0.3f), false}}},
        // A whole turn from the bottom: 108 degrees.
        {"radial 360 clockwise from the bottom",
         Method::Radial360,
         0,
         true,
         {{polar(mid, 200, 0.3f), true},
          {polar(mid, 175, 0.3f), true},
          {polar(mid, 0, 0.3f), false},
          {polar(mid, 90, 0.3f), false}}},
        {"radial 360 counter-clockwise from the top",
         Method::Radial360,
         2,
         false,
         {{polar(mid, 120, 0.3f), true},
          {polar(mid, 185, 0.3f), true},
          {polar(mid, 0, 0.3f), false},
          {polar(mid, 260, 0.3f), false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image* image = ImageBox("fill", canvas, {20, 20}, {100, 100}, Color(1, 1, 1),
                                SolidSprite({250, 200, 0, 255}));
        image->SetType(Image::Type::Filled);
        image->SetFillMethod(c.method);
        image->SetFillOrigin(c.origin);
        image->SetFillClockwise(c.clockwise);
        image->SetFillAmount(0.3f);
        Draw();
        for (const Probe& p : c.probes) {
            // Fractions become canvas positions inside the 100 x 100 image at (20, 20). The probe
            // at 80 degrees and radius 0.5 from the corner is (0.087, 0.492), so it reads near
            // (28.7, 69.2).
            const Color32 seen = AtPoint({20 + p.at.x * 100, 20 + p.at.y * 100});
            EXPECT_TRUE(Near(seen, p.shown ? Color32(250, 200, 0, 255) : kBackground))
                << "at (" << p.at.x << ", " << p.at.y << ")";
        }
        // Every case draws at the same place, so an image left behind would show through where the
        // next fill must be empty.
        engine::DestroyImmediate(image->sceneObject());
    }
}

TEST_F(DisplayTest, AMaskedChildIsCutAtTheMask) {
    RectTransform* viewport = Box("viewport", canvas, {40, 40}, {80, 60});
    viewport->sceneObject()->AddComponent<engine::RectMask>();
    // The position is relative to the viewport: the child runs from x = 10 to 210 on the canvas
    // and sticks out of the mask, which covers 40 to 120, on both sides. Its y range, 50 to 70,
    // lies wholly inside the mask, so only the left and right cuts are tested.
    ImageBox("child", viewport, {-30, 10}, {200, 20}, Color(1, 0, 1));
    ImageBox("outside", canvas, {200, 10}, {20, 20}, Color(0, 1, 1));
    Draw();
    EXPECT_TRUE(Near(At(41, 55), {255, 0, 255, 255}));
    EXPECT_TRUE(Near(At(118, 55), {255, 0, 255, 255}));
    EXPECT_TRUE(Near(At(38, 55), kBackground));          // left of the mask
    EXPECT_TRUE(Near(At(121, 55), kBackground));         // right of it
    EXPECT_TRUE(Near(At(205, 15), {0, 255, 255, 255}));  // not below the mask: drawn whole
}

TEST_F(DisplayTest, InactiveAndDisabledElementsAreLeftOut) {
    // The two ways of hiding are tested apart: here the whole scene object is switched off, below
    // only the image component.
    ImageBox("inactive", canvas, {10, 10}, {40, 40}, Color(1, 0, 0))
        ->sceneObject()
        ->SetActive(false);
    ImageBox("disabled", canvas, {60, 10}, {40, 40}, Color(1, 0, 0))->SetEnabled(false);
    Draw();
    EXPECT_TRUE(Near(At(30, 30), kBackground));
    EXPECT_TRUE(Near(At(80, 30), kBackground));
}

TEST_F(DisplayTest, LaterSiblingsAndHigherSortingOrdersCoverEarlierOnes) {
    // Two canvases: the one made later sorts lower, so the earlier one covers it.
    SceneObject* below = SceneObject::CreateUI("Below");
    below->AddComponent<engine::Canvas>()->SetSortingOrder(-1);
    ImageBox("belowImage", below->transform(), {100, 20}, {40, 40}, Color(0, 0, 1));
    // The first and second images overlap from x = 30 to 50, and the blue and yellow ones from 110
    // to 140. Each pair is probed in its overlap and, for the covered image, also where it lies
    // alone, which shows that it was drawn at all.
    ImageBox("first", canvas, {10, 20}, {40, 40}, Color(1, 0, 0));
    ImageBox("second", canvas, {30, 20}, {40, 40}, Color(0, 1, 0));
    ImageBox("overBelow", canvas, {110, 20}, {40, 40}, Color(1, 1, 0));
    Draw();
    EXPECT_TRUE(Near(At(20, 40), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(At(40, 40), {0, 255, 0, 255}));     // the later sibling on top
    EXPECT_TRUE(Near(At(120, 40), {255, 255, 0, 255}));  // the higher sorting order on top
    EXPECT_TRUE(Near(At(105, 40), {0, 0, 255, 255}));
}

TEST_F(DisplayTest, ANestedCanvasWithItsOwnSortingDrawsAtItsOrder) {
    RectTransform* nested = Box("nested", canvas, {0, 0}, {kW, kH});
    auto* inner = nested->sceneObject()->AddComponent<engine::Canvas>();
    inner->SetOverrideSorting(true);
    inner->SetSortingOrder(3);
    ImageBox("innerImage", nested, {10, 10}, {40, 40}, Color(0, 0, 1));
    // Covers exactly the same rect as the nested image, so the colour at (30, 30) tells which of
    // the two was drawn last.
    ImageBox("laterOuter", canvas, {10, 10}, {40, 40}, Color(1, 0, 0));
    Draw();
    EXPECT_TRUE(Near(At(30, 30), {0, 0, 255, 255}));
    // The sorting order of 3 stays set but must no longer count once the override is off.
    inner->SetOverrideSorting(false);  // now it draws in its parent's order: behind the later one
    Draw();
    EXPECT_TRUE(Near(At(30, 30), {255, 0, 0, 255}));
}

// The pixels of a text: every pixel that differs from the background.
std::set<std::pair<int, int>> Ink(const display::Pixels& frame, Color32 background) {
    // Holding positions in an ordered set lets tests compare two texts with a plain equality,
    // which covers both shape and place.
    std::set<std::pair<int, int>> ink;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            // Rows are stored from the top, so the y that is kept is flipped to count from the
            // bottom, as canvas positions do. Alpha is not compared.
            const uint8_t* p = frame.At(x, y);
            // The differences of the three channels are summed and must exceed 30, so faint edge
            // pixels are left out: 10 off in each channel is not ink, 11 in each is. The bytes
            // widen to int before the subtraction, so a darker pixel does not wrap around.
            if (std::abs(p[0] - background.r) + std::abs(p[1] - background.g) +
                    std::abs(p[2] - background.b) >
                30)
                ink.insert({x, frame.height - 1 - y});
        }
    }
    return ink;
}

// The text starts out white. Callers change the returned component before their next Draw to try
// another colour, alignment or string.
engine::Text* TextBox(RectTransform* parent, Vector2 at, Vector2 size, const std::string& s,
                      int fontSize = 18) {
    auto* text = Box("text", parent, at, size)->sceneObject()->AddComponent<engine::Text>();
    text->SetText(s);
    text->SetFontSize(fontSize);
    text->SetColor(Color(1, 1, 1));
    return text;
}

TEST_F(DisplayTest, ATextDrawsInsideItsRectAndChangesWithItsText) {
    engine::Text* text = TextBox(canvas, {30, 40}, {120, 50}, "Hello, Keel");
    Draw();
    const auto first = Ink(frame, kBackground);
    // Without a minimum of ink, a text that drew nothing would pass the bounds loop below, which
    // would have no pixels to check.
    ASSERT_GT(first.size(), 40u);
    for (const auto& [x, y] : first) {
        ASSERT_GE(x, 30);
        ASSERT_LT(x, 150);
        ASSERT_GE(y, 40);
        ASSERT_LT(y, 90);
    }
    text->SetText("Goodbye");
    Draw();
    EXPECT_NE(Ink(frame, kBackground), first);
}

TEST_F(DisplayTest, ATextLongerThanItsRectIsCutAtTheRect) {
    engine::Text* text =
        TextBox(canvas, {20, 60}, {60, 20},
                "A headline far too long for this box, and more lines below it", 16);
    text->SetAlignment(engine::TextAnchor::UpperLeft);
    Draw();
    const auto ink = Ink(frame, kBackground);
    // An empty set would pass the loop below without testing anything.
    ASSERT_FALSE(ink.empty());
    for (const auto& [x, y] : ink) {
        ASSERT_TRUE(x >= 20 && x < 80 && y >= 60 && y < 80) << x << "," << y;
    }
}

TEST_F(DisplayTest, AlignmentPlacesTheTextInItsRect) {
    engine::Text* text = TextBox(canvas, {10, 10}, {220, 140}, "Mid");
    // Gives the ink's extent as {left, right, bottom, top}, all inclusive. The starting values lie
    // outside any frame here, so the first pixel replaces them; with no ink they remain, and the
    // checks on the first two alignments fail.
    auto inkBounds = [&] {
        const auto ink = Ink(frame, kBackground);
        int x0 = 1 << 20, x1 = -1, y0 = 1 << 20, y1 = -1;
        for (const auto& [x, y] : ink) {
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
        return std::array<int, 4>{x0, x1, y0, y1};
    };
    text->SetAlignment(engine::TextAnchor::UpperLeft);
    Draw();
    const auto upperLeft = inkBounds();
    // The rect covers x from 10 to 230 and y from 10 to 150. The limits leave room between the
    // rect's edge and the ink, since glyphs do not fill their line to its edges.
    EXPECT_LT(upperLeft[0], 20);
    EXPECT_GT(upperLeft[3], 120);
    text->SetAlignment(engine::TextAnchor::LowerRight);
    Draw();
    const auto lowerRight = inkBounds();
    EXPECT_GT(lowerRight[1], 215);
    EXPECT_LT(lowerRight[2], 40);
    text->SetAlignment(engine::TextAnchor::MiddleCenter);
    Draw();
    const auto centre = inkBounds();
    // The rect's centre is (120, 80). The vertical tolerance is wider because no letter of the
    // word goes below the baseline, so the middle of the ink is not the middle of the line.
    EXPECT_NEAR((centre[0] + centre[1]) / 2.0, 120, 4);
    EXPECT_NEAR((centre[2] + centre[3]) / 2.0, 80, 6);
}

TEST_F(DisplayTest, RichTextColoursItsSpans) {
    engine::Text* text =
        TextBox(canvas, {10, 40}, {220, 60}, "<color=#ff0000>RRRR</color>GGGG", 28);
    // The base colour is green, so red can come only from the tag, and the letters after the
    // closing tag must return to green.
    text->SetColor(Color(0, 1, 0));
    Draw();
    int red = 0, green = 0;
    for (const auto& [x, y] : Ink(frame, kBackground)) {
        const Color32 c = At(x, y);
        // Only nearly pure pixels are counted. A glyph's edge pixel, blended half with the
        // background, reaches neither threshold.
        if (c.r > 200 && c.g < 60) ++red;
        if (c.g > 200 && c.r < 60) ++green;
    }
    EXPECT_GT(red, 30);
    EXPECT_GT(green, 30);
    text->SetSupportRichText(false);  // the tags are text then: no red
    Draw();
    // Starts again from zero, or the red counted in the first frame would fail the last check.
    red = 0;
    for (const auto& [x, y] : Ink(frame, kBackground)) {
        const Color32 c = At(x, y);
        if (c.r > 200 && c.g < 60) ++red;
    }
    EXPECT_EQ(red, 0);
}

TEST_F(DisplayTest, CjkTextDrawsGlyphsNotBoxes) {
    // The update screen's words: each character draws a shape of its own, where a missing glyph
    // would draw the same box for each.
    const char* const characters[] = {"更", "新", "资", "源"};
    std::vector<std::set<std::pair<int, int>>> shapes;
    engine::Text* text = TextBox(canvas, {20, 20}, {100, 100}, "", 48);
    for (const char* c : characters) {
        text->SetText(c);
        Draw();
        shapes.push_back(Ink(frame, kBackground));
        // Rules out a blank frame, which could otherwise count as one distinct shape. The
        // character is put into the message because the loop goes on after a failure.
        EXPECT_GT(shapes.back().size(), 60u) << c;
    }
    // Compares each of the six pairs once. All characters were drawn alone in the same box at the
    // same size, so equal glyphs would give equal sets.
    for (size_t i = 0; i < shapes.size(); ++i)
        for (size_t j = i + 1; j < shapes.size(); ++j)
            EXPECT_NE(shapes[i], shapes[j]) << characters[i] << " and " << characters[j];
}

TEST_F(DisplayTest, AWorldSpriteLandsWhereWorldToScreenPointSays) {
    struct Case {
        const char* name;
        bool orthographic;
        Vector3 cameraAt, cameraEuler, spriteAt;
    };
    // The last camera is 8 units up and pitched by 65 degrees, so its line of sight meets the
    // ground about 8 / tan(65) = 3.7 units ahead, near z = -0.3. The sprite at z = 0.5 is
    // therefore well in view, though seen foreshortened.
    const Case cases[] = {
        {"orthographic", true, {0, 0, -10}, {0, 0, 0}, {1.2f, -0.4f, 0}},
        {"perspective", false, {0, 0, -10}, {0, 0, 0}, {-2, 1, 3}},
        {"perspective from above", false, {0, 8, -4}, {65, 0, 0}, {0.5f, 0, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneObject* eye = SceneObject::Create("Main Camera");
        eye->SetTag("MainCamera");
        eye->transform()->SetPosition(c.cameraAt);
        eye->transform()->SetEulerAngles(c.cameraEuler);
        auto* camera = eye->AddComponent<engine::Camera>();
        camera->SetOrthographic(c.orthographic);
        SceneObject* thing = SceneObject::Create("Thing");
        thing->transform()->SetPosition(c.spriteAt);
        thing->AddComponent<engine::SpriteRenderer>()->SetSprite(
            SolidSprite({255, 0, 0, 255}, 30, 30));
        Draw();
        // The engine's own projection gives the expected pixel, so drawing has to agree with the
        // function that game code uses to place things on the screen.
        const Vector2 expected = engine::UIRectGeometry::WorldToScreenPoint(camera, c.spriteAt);
        EXPECT_TRUE(Near(AtPoint(expected), {255, 0, 0, 255}))
            << "at " << expected.x << ", " << expected.y;
        EXPECT_TRUE(Near(At(2, 2), kBackground));
        // Both objects go before the next case, so that only one camera carries the main tag and
        // no earlier sprite is left in view.
        engine::DestroyImmediate(thing);
        engine::DestroyImmediate(eye);
    }
}

TEST_F(DisplayTest, SortingOrderOrdersWorldSprites) {
    SceneObject* eye = SceneObject::Create("Main Camera");
    eye->SetTag("MainCamera");
    eye->transform()->SetPosition({0, 0, -10});
    eye->AddComponent<engine::Camera>()->SetOrthographic(true);
    auto sprite = [](const char* name, Vector3 at, Color32 colour, int order) {
        SceneObject* o = SceneObject::Create(name);
        o->transform()->SetPosition(at);
        auto* r = o->AddComponent<engine::SpriteRenderer>();
        r->SetSprite(SolidSprite(colour, 100, 100));
        r->SetSortingOrder(order);
    };
    sprite("front by order", {0, 0, 5}, {0, 0, 255, 255}, 2);  // farther, but a higher order
    sprite("behind", {0, 0, 0}, {255, 0, 0, 255}, 1);
    // At the same order the nearer one covers the farther, whichever came first.
    sprite("near", {2, 0, 1}, {0, 255, 0, 255}, 0);
    // Added after the nearer one, so drawing in order of creation would leave white on top and
    // fail the last check.
    sprite("far", {2, 0, 4}, {255, 255, 255, 255}, 0);
    Draw();
    EXPECT_TRUE(Near(At(kW / 2, kH / 2), {0, 0, 255, 255}));
    // The camera is orthographic, so depth does not move a point on the screen: the sprites at z =
    // 1 and z = 4 share this pixel.
    const Vector2 right =
        engine::UIRectGeometry::WorldToScreenPoint(engine::Camera::main(), {2, 0, 1});
    EXPECT_TRUE(Near(AtPoint(right), {0, 255, 0, 255}));
}

TEST_F(DisplayTest, TexturesUploadOnceAndAgainOnlyWhenTheirPixelsChange) {
    auto sprite = SolidSprite({10, 20, 30, 255});
    ImageBox("a", canvas, {10, 10}, {40, 40}, Color(1, 1, 1), sprite);
    ImageBox("b", canvas, {60, 10}, {40, 40}, Color(1, 1, 1), sprite);
    Draw();
    // Two images share the sprite's texture, and it counts as one upload. The counter belongs to
    // the last frame and is not a running total, which is why it can fall back to 0 after the next
    // Draw.
    EXPECT_EQ(display->scene().lastFrame().textureUploads, 1);
    Draw();
    EXPECT_EQ(display->scene().lastFrame().textureUploads, 0);
    sprite->texture()->SetReadable(true);
    // These are 64 separate writes, yet they must cost a single upload in the next frame.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            sprite->texture()->SetPixel(x, y, Color32(200, 0, 0, 255));
    Draw();
    EXPECT_EQ(display->scene().lastFrame().textureUploads, 1);
    EXPECT_TRUE(Near(At(30, 30), {200, 0, 0, 255}));
}

TEST_F(DisplayTest, ASlicedImageKeepsItsBordersAtTheirSize) {
    // A 40 x 40 sprite: a red border 10 pixels wide around a green middle.
    auto texture = SolidTexture(40, 40, {255, 0, 0, 255});
    texture->SetReadable(true);
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x)
            texture->SetPixel(x, y, Color32(0, 255, 0, 255));
    auto sprite = engine::Sprite::Create("frame", texture);
    sprite->SetBorder({10, 10, 10, 10});
    Image* image = ImageBox("sliced", canvas, {0, 0}, {200, 100}, Color(1, 1, 1), sprite);
    image->SetType(Image::Type::Sliced);
    Draw();
    // The sliced border stays 10 pixels wide on the 200 x 100 image: x = 5 is in it and x = 15
    // already past it, while y = 95 is in the top border, which starts at 90.
    EXPECT_TRUE(Near(At(5, 50), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(At(15, 50), {0, 255, 0, 255}));  // stretched whole it would still be red
    EXPECT_TRUE(Near(At(100, 95), {255, 0, 0, 255}));
    EXPECT_TRUE(Near(At(100, 50), {0, 255, 0, 255}));
    image->SetType(Image::Type::Simple);
    Draw();
    // Drawn whole, the sprite is stretched five times across, so x = 15 falls on texture column 3,
    // inside a border that is now 50 pixels wide.
    EXPECT_TRUE(Near(At(15, 50), {255, 0, 0, 255}));
}

TEST_F(DisplayTest, ARotatedElementIsDrawnTurned) {
    Image* image = ImageBox("turned", canvas, {70, 30}, {100, 20}, Color(1, 1, 0));
    RectTransform* rect = image->rectTransform();
    // With the pivot in the middle, the position below names the centre, and the turn is made
    // around it. The 100 x 20 box then covers x from 110 to 130 and y from 30 to 130.
    rect->SetPivot({0.5f, 0.5f});
    rect->SetAnchoredPosition({120, 80});
    rect->SetLocalEulerAngles({0, 0, 90});
    Draw();
    EXPECT_TRUE(Near(At(120, 120), {255, 255, 0, 255}));  // along the turned length
    EXPECT_TRUE(Near(At(160, 80), kBackground));          // where the unturned end would be
}

TEST_F(DisplayTest, AScreenshotIsAPngOfTheFrame) {
    ImageBox("img", canvas, {10, 10}, {50, 50}, Color(0.2f, 0.4f, 0.6f));
    Draw();
    const std::string path = ::testing::TempDir() + "keel-display-shot.png";
    display->WriteScreenshot(path);
    const display::Pixels back = display::ReadPng(path);
    EXPECT_EQ(back.width, kW);
    EXPECT_EQ(back.height, kH);
    // PNG loses nothing, so the bytes must match exactly and no tolerance is needed. A picture
    // stored upside down or with swapped channels would fail here.
    EXPECT_EQ(back.rgba, frame.rgba);
}

TEST_F(DisplayTest, TheOffscreenSurfaceFollowsTheScreenSize) {
    ImageBox("img", canvas, {0, 0}, {10, 10}, Color(1, 1, 1));
    // The display already exists when the size changes, so its surface has to be fitted again by
    // the next frame. The pixels are read straight from the display, and their own width and
    // height are what is checked.
    engine::Screen::SetSize(320, 200);
    world.Step();
    display->DrawFrame();
    const display::Pixels bigger = display->ReadPixels();
    EXPECT_EQ(bigger.width, 320);
    EXPECT_EQ(bigger.height, 200);
}

}  // namespace
}  // namespace keel::displaytest

namespace keel::displaytest {
namespace {

TEST_F(DisplayTest, ElementsLaidOutBadlyDrawNothingAndLeaveTheRestDrawn) {
    // NaN compares false with everything, so an ordinary clamp or bounds test can let it through,
    // and infinite sizes can turn into NaN when subtracted.
    const float nan = std::nanf(""), inf = INFINITY;
    ImageBox("nowhere", canvas, {nan, 10}, {20, 20}, Color(1, 0, 0));
    ImageBox("endless", canvas, {0, 0}, {inf, inf}, Color(1, 0, 0));
    Image* fill =
        ImageBox("fill", canvas, {0, 0}, {50, 50}, Color(1, 0, 0), SolidSprite({255, 0, 0, 255}));
    fill->SetType(Image::Type::Filled);
    fill->SetFillMethod(Image::FillMethod::Radial360);
    fill->SetFillAmount(nan);
    ImageBox("empty texture", canvas, {60, 0}, {50, 50}, Color(1, 1, 1),
             engine::Sprite::Create("none", std::make_shared<engine::Texture>(0, 0)));
    Image* tiled = ImageBox("tiny tiles", canvas, {0, 0}, {100000, 100000}, Color(1, 0, 0),
                            SolidSprite({255, 0, 0, 255}, 1, 1));
    tiled->SetType(Image::Type::Tiled);
    // Kept out of the first Draw, so a failure there points to one of the other elements.
    tiled->sceneObject()->SetActive(false);
    std::string junk(20000, 'x');
    // Bytes that are not valid UTF-8: FF and FE never occur in it, and C3 opens a two-byte
    // character that the bracket does not complete. A colour tag with an unreadable value and no
    // closing tag follows.
    junk += "\xff\xfe\xc3(<color=#zz>";
    TextBox(canvas, {0, 0}, {kW, kH}, junk, 12);
    // Made last, so it is drawn over its siblings. Its centre, (215, 135), is green only if
    // drawing got past all the bad elements before it.
    ImageBox("fine", canvas, {200, 120}, {30, 30}, Color(0, 1, 0));
    Draw();
    EXPECT_TRUE(Near(At(215, 135), {0, 255, 0, 255}));
    tiled->sceneObject()->SetActive(true);  // a million tiles: drawn stretched instead
    Draw();
    EXPECT_TRUE(Near(At(215, 135), {0, 255, 0, 255}));
}

}  // namespace
}  // namespace keel::displaytest

namespace keel::displaytest {
namespace {

// A main camera looking along +z from z = -10, orthographic (5 units half-height) unless asked.
engine::Camera* MainCamera(bool orthographic = true) {
    SceneObject* eye = SceneObject::Create("Main Camera");
    eye->SetTag("MainCamera");
    eye->transform()->SetPosition({0, 0, -10});
    auto* camera = eye->AddComponent<engine::Camera>();
    camera->SetOrthographic(orthographic);
    return camera;
}

TEST_F(DisplayTest, TileMapsDrawEachTileWithTheSpriteOfItsName) {
    engine::Camera* camera = MainCamera();
    SceneObject* grid = SceneObject::Create("Grid");
    auto* map = grid->AddComponent<engine::Tilemap>();
    map->SetTile({0, 0, 0}, "tiles/grass");
    map->SetTile({2, 1, 0}, "tiles/unknown");
    // Tiles hold only a name; the scene asks this callback for the picture. A null answer means
    // there is none, which the second tile relies on.
    display->scene().tileSprite = [](const std::string& name) {
        return name == "tiles/grass" ? SolidSprite({0, 200, 0, 255}) : nullptr;
    };
    Draw();
    // A cell runs from its coordinates to one unit further, so tile (0, 0) has its centre at (0.5,
    // 0.5) and tile (2, 1) at (2.5, 1.5).
    EXPECT_TRUE(Near(AtPoint(engine::UIRectGeometry::WorldToScreenPoint(camera, {0.5f, 0.5f, 0})),
                     {0, 200, 0, 255}));
    // A tile without a picture is a cell in a colour of its own: not the background.
    const Color32 unknown =
        AtPoint(engine::UIRectGeometry::WorldToScreenPoint(camera, {2.5f, 1.5f, 0}));
    // In a negated check a larger tolerance is the stricter one: the colour has to differ from the
    // background by more than 10.
    EXPECT_FALSE(Near(unknown, kBackground, 10));
    // The cell at (1, 0) was never set and must stay empty, so the colour for unknown tiles cannot
    // be a fill behind the whole map.
    EXPECT_TRUE(Near(AtPoint(engine::UIRectGeometry::WorldToScreenPoint(camera, {1.5f, 0.5f, 0})),
                     kBackground));
}

TEST_F(DisplayTest, AParticleSystemShowsWhilePlayingAndNotWhenStopped) {
    MainCamera();
    SceneObject* fx = SceneObject::Create("Sparks");
    auto* particles = fx->AddComponent<engine::ParticleSystem>();
    particles->SetStartLifetime(1);
    // Time has to pass before there is anything to see. The system is never told to play, so it
    // must start by itself.
    world.StepFrames(30);
    Draw();
    const size_t lit = Ink(frame, kBackground).size();
    EXPECT_GT(lit, 0u);
    particles->Stop();
    Draw();
    // Stopping has to clear the view by the next Draw; particles still within their lifetime must
    // not linger.
    EXPECT_EQ(Ink(frame, kBackground).size(), 0u);
}

TEST_F(DisplayTest, CanvasesSeenThroughACameraDrawWhereTheCameraSeesThem) {
    // A perspective camera, so sizes on the screen depend on depth. That makes the pixel units of
    // the second canvas a real test.
    engine::Camera* camera = MainCamera(false);
    // A world-space canvas: a 1 x 1 unit image at (1, 1, 0).
    SceneObject* board = SceneObject::CreateUI("Board");
    auto* worldCanvas = board->AddComponent<engine::Canvas>();
    // No camera is given to this canvas: it is seen through the main one. Its sizes and positions
    // are world units, so the sign is one unit wide, not one pixel.
    worldCanvas->SetRenderMode(engine::Canvas::RenderMode::WorldSpace);
    RectTransform* boardRect = board->rectTransform();
    boardRect->SetSizeDelta({1, 1});
    boardRect->SetPosition({1, 1, 0});
    ImageBox("sign", boardRect, {0, 0}, {1, 1}, Color(1, 0, 1));
    // A screen-space canvas through the camera: its units are still pixels.
    SceneObject* hud = SceneObject::CreateUI("Hud");
    auto* hudCanvas = hud->AddComponent<engine::Canvas>();
    hudCanvas->SetRenderMode(engine::Canvas::RenderMode::ScreenSpaceCamera);
    hudCanvas->SetWorldCamera(camera);
    ImageBox("badge", hud->transform(), {10, 10}, {20, 20}, Color(0, 1, 1));
    Draw();
    Vector2 seen = engine::UIRectGeometry::WorldToScreenPoint(camera, {1, 1, 0});
    EXPECT_TRUE(Near(AtPoint(seen), {255, 0, 255, 255})) << seen.x << ", " << seen.y;
    // The badge covers 10 up to 30 on both axes, counted from the lower-left corner, so this is
    // its centre, just as on a canvas drawn without a camera.
    EXPECT_TRUE(Near(At(20, 20), {0, 255, 255, 255}));
}

}  // namespace
}  // namespace keel::displaytest
