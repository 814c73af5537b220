// Turns a text into a texture: rich-text spans, each character in the first font of the chain
// that has it, lines broken at the width (at spaces, or anywhere in CJK), each line aligned.
// A drawn text is kept while it is drawn every frame and made again only when its text, size,
// colour, font, alignment or width changes.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>

#include "display/FontLibrary.h"
#include "engine/Math.h"

struct SDL_Renderer;
struct SDL_Texture;

namespace keel::display {

struct TextStyle {
    std::string font = "Arial";
    int pixelSize = 14;
    bool rich = true;
    engine::Color32 colour{255, 255, 255, 255};
    int column = 0;     // 0 left, 1 centre, 2 right: how lines align among themselves
    int wrapWidth = 0;  // pixels; 0: lines break only at line feeds
};

struct RenderedText {
    SDL_Texture* texture = nullptr;  // none for a text with nothing to draw
    int width = 0, height = 0;
};

class TextRenderer {
public:
    TextRenderer(SDL_Renderer* renderer, FontLibrary& fonts);
    ~TextRenderer();
    TextRenderer(const TextRenderer&) = delete;
    TextRenderer& operator=(const TextRenderer&) = delete;

    const RenderedText& Render(const std::string& text, const TextStyle& style);
    // Drops the texts not drawn since the last call.
    void EndFrame();
    // Texts made since the start (a steady frame makes none).
    uint64_t rendersMade() const { return made; }

private:
    struct Entry {
        RenderedText drawn;
        bool usedThisFrame = true;
    };
    RenderedText Make(const std::string& text, const TextStyle& style);

    SDL_Renderer* renderer;
    FontLibrary& fonts;
    std::unordered_map<std::string, Entry> cache;
    uint64_t made = 0;
};

}  // namespace keel::display
