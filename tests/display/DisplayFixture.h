// What the display tests share: a world with a small screen, an overlay canvas, an offscreen
// display, sprites of solid colours, and pixel reads in the engine's coordinates.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "display/Display.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/sprite/Sprite.h"
#include "engine/sprite/Texture.h"
#include "engine/test/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "ui/UiKit.h"

namespace keel::displaytest {

using engine::Color;
using engine::Color32;
using engine::RectTransform;
using engine::SceneObject;
using engine::Vector2;
using engine::Vector3;

// Every pixel is written before the texture is marked unreadable, so callers receive it already
// filled and have nothing left to set.
inline std::shared_ptr<engine::Texture> SolidTexture(int w, int h, Color32 colour) {
    auto texture = std::make_shared<engine::Texture>(w, h, true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            texture->SetPixel(x, y, colour);
    texture->SetReadable(false);  // as packed textures are: drawn all the same
    return texture;
}

// Each call builds its own texture, so two sprites of the same colour share no pixels.
inline std::shared_ptr<engine::Sprite> SolidSprite(Color32 colour, int w = 8, int h = 8) {
    return engine::Sprite::Create("solid", SolidTexture(w, h, colour));
}

using uitest::Box;

// The image goes on the same object that carries the box's rectangle. Without a sprite argument
// the image is given a null one and only the tint is set.
inline engine::Image* ImageBox(const std::string& name, engine::Transform* parent, Vector2 at,
                               Vector2 size, Color tint,
                               std::shared_ptr<engine::Sprite> sprite = nullptr) {
    auto* image = Box(name, parent, at, size)->sceneObject()->AddComponent<engine::Image>();
    image->SetColor(tint);
    image->SetSprite(std::move(sprite));
    return image;
}

class DisplayTest : public ::testing::Test {
protected:
    static constexpr int kW = 240, kH = 160;
    static constexpr Color32 kBackground{32, 32, 32, 255};

    // The members are already built when this body runs, so the world exists before the canvas is
    // created in it.
    DisplayTest() {
        engine::Screen::SetSize(kW, kH);
        SceneObject* root = SceneObject::CreateUI("Canvas");
        root->AddComponent<engine::Canvas>();
        canvas = root->rectTransform();
        display = display::Display::OpenOffscreen();
    }
    // Runs before the members are destroyed, so the screen size changes while the world and the
    // display still exist.
    ~DisplayTest() override { engine::Screen::SetSize(1280, 720); }

    // Steps one frame (layout) and draws it.
    void Draw() {
        // The step comes first so that the drawing sees this frame's layout. The pixels are a
        // copy, so a later change shows in `At` only after another `Draw`.
        world.Step();
        display->DrawFrame();
        frame = display->ReadPixels();
    }
    // The colour of the pixel whose centre is at engine point (x + 0.5, y + 0.5).
    Color32 At(int x, int y) const {
        // Engine y counts up from the bottom while rows count down from the top: y = 0 reads row
        // 159 and y = 159 reads row 0. Callers keep x within 0..239 and y within 0..159.
        const uint8_t* p = frame.At(x, kH - 1 - y);
        return {p[0], p[1], p[2], p[3]};
    }
    Color32 AtPoint(Vector2 p) const {
        // Floor picks the pixel containing the point: (10.7, 3.2) reads pixel (10, 3).
        return At(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)));
    }

    // Declared before `display`, so it is built earlier and destroyed later.
    engine::test::World world;
    RectTransform* canvas = nullptr;
    std::unique_ptr<display::Display> display;
    display::Pixels frame;
};

// Compares each colour channel separately and ignores alpha. With the default tolerance an
// expected 32 accepts 30 to 34.
inline ::testing::AssertionResult Near(Color32 actual, Color32 expected, int tolerance = 2) {
    auto off = [&](uint8_t a, uint8_t b) { return std::abs(int(a) - int(b)) > tolerance; };
    if (off(actual.r, expected.r) || off(actual.g, expected.g) || off(actual.b, expected.b))
        return ::testing::AssertionFailure()
               << "rgb(" << int(actual.r) << "," << int(actual.g) << "," << int(actual.b)
               << ") is not rgb(" << int(expected.r) << "," << int(expected.g) << ","
               << int(expected.b) << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace keel::displaytest
