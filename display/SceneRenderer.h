// Draws the engine's loaded scenes, as they stand after a frame, onto an SDL renderer: the world
// through the main camera (sprite renderers, tile maps, particles and the canvases seen through
// a camera, by sorting order and then back to front), then the screen-overlay canvases in
// effective sorting order. Within a canvas elements draw in hierarchy order, so a later sibling
// covers an earlier one. The engine never calls it; the program calls DrawFrame after each Step.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "display/FontLibrary.h"
#include "display/TextRenderer.h"
#include "engine/Handle.h"
#include "engine/Math.h"
#include "engine/Rect.h"
#include "engine/ui/UiPlacement.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace keel::engine {
class Camera;
class Canvas;
class Component;
class Graphic;
class Image;
class ParticleSystem;
class SceneObject;
class Sprite;
class SpriteRenderer;
class Text;
class Texture;
class Tilemap;
}  // namespace keel::engine

namespace keel::display {

class SceneRenderer {
public:
    // What the last frame took.
    struct FrameStats {
        int quads = 0;           // pieces drawn
        int textureUploads = 0;  // sprite textures copied to the renderer
        int textsMade = 0;       // texts laid out and drawn anew
    };

    explicit SceneRenderer(SDL_Renderer* renderer);
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // Clears to the background and draws every loaded scene at the screen's size.
    void DrawFrame();
    const FrameStats& lastFrame() const { return stats; }
    uint64_t textureUploads() const { return uploads; }

    // The colour behind everything.
    engine::Color32 background{32, 32, 32, 255};
    // The sprite a tile map draws for a tile name (default: the built-in resources' sprite at
    // that path); a tile without one is a cell in a colour of its own.
    std::function<std::shared_ptr<engine::Sprite>(const std::string&)> tileSprite;

    FontLibrary& fonts() { return library; }

    // A piece on screen, in engine screen points (pixels from the lower-left corner).
    struct Quad {
        engine::Vector2 corner[4];  // lower-left, upper-left, upper-right, lower-right
    };

private:
    using Placement = engine::UiPlacement;
    // One element to draw, found on the walk.
    struct Item {
        const engine::Graphic* graphic;
        Placement world;
        engine::Rect rect;
        float alpha;
        engine::Rect clip;  // screen, engine coordinates
        bool clipped;
    };
    // A canvas that draws on its own: a root canvas, or a nested one with its own sorting.
    struct Layer {
        const engine::Canvas* canvas;
        const engine::Camera* camera;  // none: screen overlay
        bool overlay;
        std::vector<Item> items;
    };
    struct WorldPiece {
        int order;
        float distance;
        int kind;  // 0 sprite renderer, 1 tile map, 2 particles, 3 a canvas layer
        const void* what;
        size_t layer;
    };
    struct Walk;

    void Collect();
    void VisitObject(const Walk& step);
    void DrawLayer(const Layer& layer);
    void DrawImage(const engine::Image& image, const Item& item, const engine::Camera* camera);
    void DrawText(const engine::Text& text, const Item& item, const engine::Camera* camera);
    void DrawSpriteRenderer(const engine::SpriteRenderer& renderer, const engine::Camera& camera);
    void DrawTilemap(const engine::Tilemap& map, const engine::Camera& camera);
    void DrawParticles(const engine::ParticleSystem& system, const engine::Camera& camera);
    // A textured or plain quad: `uv` in texture fractions, v down (the renderer's rows).
    void DrawQuad(Quad quad, SDL_Texture* texture, engine::Rect uv, engine::Color32 colour);
    void DrawFan(const std::vector<engine::Vector2>& screen, const std::vector<engine::Vector2>& uv,
                 SDL_Texture* texture, engine::Color32 colour);
    // A sprite's region (in its texture's fractions, v down) of a part of it given in fractions
    // of the sprite (y up).
    engine::Rect SpriteUv(const engine::Sprite& sprite, const engine::Rect& part) const;
    SDL_Texture* TextureOf(const std::shared_ptr<engine::Texture>& texture);

    SDL_Renderer* renderer;
    FontLibrary library;
    TextRenderer texts;
    struct Uploaded {
        std::weak_ptr<engine::Texture> source;
        SDL_Texture* texture = nullptr;
        uint64_t version = 0;
        int width = 0, height = 0;
    };
    std::unordered_map<const engine::Texture*, Uploaded> uploadedTextures;
    const engine::Texture* memoSource = nullptr;  // the last texture looked up this frame
    uint64_t memoVersion = 0;
    SDL_Texture* memoTexture = nullptr;
    std::vector<Layer> layers;
    std::vector<WorldPiece> world;
    std::unique_ptr<std::vector<Walk>> pending;        // the walk's own stack
    std::vector<const engine::Component*> visitDraws;  // what the visited object draws
    int screenW = 0, screenH = 0;
    FrameStats stats;
    uint64_t uploads = 0;
    uint64_t frames = 0;
    bool clipOn = false;
    engine::Rect clipNow;
};

}  // namespace keel::display
