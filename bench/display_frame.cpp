// The display's cost, in SDL's software renderer on a 1280 x 720 surface:
//   - 10,000 images (plain and textured), drawn by the display against the same rects drawn by
//     SDL alone with one call each (goal: at most 1.5 x);
//   - a frame of a game-screen UI like the demo's (a news list of sliced rows with icons and
//     texts in a mask, panels, a button, a joystick) while a finger flings the list: the engine's
//     frame plus its drawing, as frames per second (goal: at least 60), and the texture uploads
//     and texts made per steady frame (goal: 0).
// Exits 1 when a goal is missed.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "display/Display.h"
#include "engine/Input.h"
#include "engine/RectTransform.h"
#include "engine/SceneObject.h"
#include "engine/Screen.h"
#include "engine/sprite/Sprite.h"
#include "engine/sprite/Texture.h"
#include "engine/test/World.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/EventSystem.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectMask.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Text.h"
#include "engine/ui/UIRaycaster.h"
#include "ui/EndlessScroll.h"
#include "ui/UiKit.h"

namespace {

using namespace keel;
using engine::Color;
using engine::Color32;
using engine::RectTransform;
using engine::SceneObject;
using engine::Vector2;
using uitest::Box;
using Clock = std::chrono::steady_clock;

constexpr int kW = 1280, kH = 720;
constexpr int kImages = 10000;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

// The best of a few runs of `frames` calls of `frame`, in microseconds per call.
double Best(int frames, const std::function<void()>& frame) {
    double best = 1e30;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < frames; ++i)
            frame();
        best = std::min(best, Seconds(start) * 1e6 / frames);
    }
    return best;
}

std::shared_ptr<engine::Sprite> Sheet(int w, int h, Color32 colour) {
    auto texture = std::make_shared<engine::Texture>(w, h);
    std::vector<Color32> pixels(static_cast<size_t>(w * h), colour);
    for (int x = 0; x < w; ++x)
        pixels[static_cast<size_t>(x)] = Color32(255, 255, 255, 255);  // a light bottom edge
    texture->SetPixels32(std::move(pixels));
    return engine::Sprite::Create("sheet", texture);
}

// Where the i-th of the many images lies: a grid of 12 x 8 rects over the screen.
SDL_FRect Cell(int i) {
    const int across = 100;
    return {static_cast<float>((i % across) * 12 + 10), static_cast<float>((i / across) * 7 % 700),
            12, 8};
}

struct ManyResult {
    double display, sdlAlone;
};

ManyResult ManyImages(bool textured) {
    engine::test::World world;
    engine::Screen::SetSize(kW, kH);
    SceneObject* root = SceneObject::CreateUI("Canvas");
    root->AddComponent<engine::Canvas>();
    auto sprite = Sheet(16, 16, Color32(120, 160, 220, 255));
    for (int i = 0; i < kImages; ++i) {
        const SDL_FRect c = Cell(i);
        // The engine counts y from the bottom.
        auto* image =
            Box("img", root->transform(), {c.x, static_cast<float>(kH) - c.y - c.h}, {c.w, c.h})
                ->sceneObject()
                ->AddComponent<engine::Image>();
        image->SetColor(Color(0.5f + 0.5f * static_cast<float>(i % 2), 0.8f, 1));
        if (textured) image->SetSprite(sprite);
    }
    world.Step();
    auto shown = display::Display::OpenOffscreen();
    ManyResult r{};
    r.display = Best(20, [&] { shown->DrawFrame(); });

    // SDL alone: the same rects on a surface of its own, one call each (and the colour set).
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kW, kH, 32, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    SDL_Texture* texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STATIC, 16, 16);
    std::vector<Color32> pixels(256, Color32(120, 160, 220, 255));
    SDL_UpdateTexture(texture, nullptr, pixels.data(), 16 * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);  // as the display draws sprites
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    r.sdlAlone = Best(20, [&] {
        SDL_SetRenderDrawColor(renderer, 32, 32, 32, 255);
        SDL_RenderClear(renderer);
        for (int i = 0; i < kImages; ++i) {
            const SDL_FRect c = Cell(i);
            const Uint8 red = i % 2 ? 255 : 128;
            if (textured) {
                SDL_SetTextureColorMod(texture, red, 204, 255);
                SDL_SetTextureAlphaMod(texture, 255);
                SDL_RenderCopyF(renderer, texture, nullptr, &c);
            } else {
                SDL_SetRenderDrawColor(renderer, red, 204, 255, 255);
                SDL_RenderFillRectF(renderer, &c);
            }
        }
        SDL_RenderFlush(renderer);
    });
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(surface);
    return r;
}

struct ScreenResult {
    double framesPerSecond;
    double uploadsPerFrame, textsPerFrame;
};

// A game screen like the demo's, flung by a finger: engine frames and their drawing.
ScreenResult GameScreen() {
    uitest::UiWorld ui;
    engine::Screen::SetSize(kW, kH);
    auto row = Sheet(64, 48, Color32(80, 90, 115, 255));
    row->SetBorder({12, 12, 12, 12});
    auto icon = Sheet(64, 64, Color32(250, 200, 80, 255));
    auto panel = Sheet(64, 64, Color32(40, 45, 60, 240));
    panel->SetBorder({20, 20, 20, 20});
    auto* backdrop =
        Box("Backdrop", ui.canvas, {0, 0}, {kW, kH})->sceneObject()->AddComponent<engine::Image>();
    backdrop->SetColor(Color(0.12f, 0.14f, 0.18f));
    backdrop->SetRaycastTarget(false);
    const uitest::ScrollList scroll = uitest::MakeScrollList(ui.canvas, true, {40, 60}, {480, 600});
    RectTransform* list = scroll.list;
    scroll.viewport->sceneObject()->AddComponent<engine::RectMask>();
    auto* listImage = list->sceneObject()->GetComponent<engine::Image>();
    listImage->SetSprite(panel);
    listImage->SetType(engine::Image::Type::Sliced);
    auto* news = list->sceneObject()->AddComponent<EndlessScroll>();
    engine::TemplateNode node;
    node.name = "Row";
    node.ui = true;
    node.components.push_back({"Image", true, {}});
    engine::TemplateNode iconNode;
    iconNode.name = "icon";
    iconNode.ui = true;
    iconNode.anchorMin = iconNode.anchorMax = {0, 0.5f};
    iconNode.pivot = {0, 0.5f};
    iconNode.anchoredPosition = {10, 0};
    iconNode.sizeDelta = {44, 44};
    iconNode.components.push_back({"Image", true, {}});
    node.children.push_back(iconNode);
    engine::TemplateNode label;
    label.name = "label";
    label.ui = true;
    label.anchorMin = {0, 0};
    label.anchorMax = {1, 1};
    label.anchoredPosition = {32, 0};
    label.sizeDelta = {-88, 0};
    label.components.push_back({"Text", true, {}});
    node.children.push_back(label);
    news->ItemTemplate = std::make_shared<engine::Template>(node);
    news->OnHeight = [](int32_t i) { return 70 + (i % 3) * 15; };
    news->ItemSpacing = 6;
    news->OnFill = [&](int32_t i, SceneObject* view) {
        auto* image = view->GetComponent<engine::Image>();
        image->SetSprite(row);
        image->SetType(engine::Image::Type::Sliced);
        view->transform()->Find("icon")->sceneObject()->GetComponent<engine::Image>()->SetSprite(
            icon);
        auto* text = view->transform()->Find("label")->sceneObject()->GetComponent<engine::Text>();
        static const char* const kTopics[] = {"Guild war results", "New dungeon opens",
                                              "Weekend double drops", "Patch notes"};
        text->SetText("#" + std::to_string(i) + " " + kTopics[i % 4]);
        text->SetFontSize(20);
        text->SetAlignment(engine::TextAnchor::MiddleLeft);
    };
    auto* button = Box("Button", ui.canvas, {980, 570}, {260, 90})
                       ->sceneObject()
                       ->AddComponent<engine::Image>();
    button->SetColor(Color(0.9f, 0.6f, 0.2f));
    auto* caption = Box("Caption", button->rectTransform(), {0, 0}, {260, 90})
                        ->sceneObject()
                        ->AddComponent<engine::Text>();
    caption->SetText("Hold to charge");
    caption->SetFontSize(24);
    caption->SetAlignment(engine::TextAnchor::MiddleCenter);
    auto* area = Box("StickArea", ui.canvas, {760, 60}, {480, 360})
                     ->sceneObject()
                     ->AddComponent<engine::Image>();
    area->SetSprite(panel);
    area->SetType(engine::Image::Type::Sliced);
    auto* knob = Box("Knob", area->rectTransform(), {200, 140}, {80, 80})
                     ->sceneObject()
                     ->AddComponent<engine::Image>();
    knob->SetSprite(icon);
    ui.world.Step();
    news->InitData(200);

    auto shown = display::Display::OpenOffscreen();
    // A fling up and one down, with their glides: 120 frames.
    int frame = 0;
    Vector2 at(280, 200);
    auto step = [&] {
        const int f = frame++ % 120;
        const float sign = f < 60 ? 1.0f : -1.0f;
        const int inCycle = f % 60;
        if (inCycle == 0) {
            at = Vector2(280, sign > 0 ? 200.0f : 560.0f);
            engine::Input::TouchDown(0, at);
        } else if (inCycle <= 12) {
            at.y += sign * 30;
            engine::Input::TouchMove(0, at);
        } else if (inCycle == 13) {
            engine::Input::TouchUp(0);
        }
        ui.world.Step();
        shown->DrawFrame();
    };
    for (int i = 0; i < 240; ++i)
        step();  // every text of the list drawn once
    ScreenResult r{};
    r.framesPerSecond = 1e6 / Best(240, step);
    // Steady: nothing moves; nothing may be made or uploaded again.
    engine::Input::Reset();
    for (int i = 0; i < 30; ++i) {
        ui.world.Step();
        shown->DrawFrame();
    }
    const uint64_t uploads = shown->scene().textureUploads();
    int texts = 0;
    for (int i = 0; i < 60; ++i) {
        ui.world.Step();
        shown->DrawFrame();
        texts += shown->scene().lastFrame().textsMade;
    }
    r.uploadsPerFrame = static_cast<double>(shown->scene().textureUploads() - uploads) / 60;
    r.textsPerFrame = texts / 60.0;
    return r;
}

}  // namespace

int main() {
    bool met = true;
    std::printf("Display frames in SDL's software renderer, %d x %d\n", kW, kH);
    for (bool textured : {false, true}) {
        const ManyResult r = ManyImages(textured);
        const double ratio = r.display / r.sdlAlone;
        std::printf(
            "  %d %s images: display %8.1f us/frame, SDL alone %8.1f us/frame, ratio %.2f "
            "(goal <= 1.5)\n",
            kImages, textured ? "textured" : "plain", r.display, r.sdlAlone, ratio);
        met = met && ratio <= 1.5;
    }
    const ScreenResult s = GameScreen();
    std::printf(
        "  game screen under a fling: %.0f frames/s (engine frame and drawing; goal >= 60)\n",
        s.framesPerSecond);
    std::printf("  steady frames: %.2f texture uploads/frame, %.2f texts made/frame (goal 0)\n",
                s.uploadsPerFrame, s.textsPerFrame);
    met = met && s.framesPerSecond >= 60 && s.uploadsPerFrame == 0 && s.textsPerFrame == 0;
    std::printf(met ? "all goals met\n" : "a goal was missed\n");
    return met ? 0 : 1;
}
