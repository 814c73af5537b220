/*
 * Draws styled text into SDL textures and keeps each for as long as it is asked for in every
 * frame. Render looks a text up by a key made from the string and its style; on a miss Make parses
 * the rich text, finds a font and advance per character, lets BreakLines split the glyphs and
 * draws them run by run onto one surface that becomes the texture. EndFrame belongs after each
 * frame's drawing, since it frees whatever was not asked for since its previous call.
 */
#include "display/TextRenderer.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "display/RichText.h"

namespace keel::display {
namespace {

constexpr int kMaxSide = 8192;  // a texture larger than this is cut (a runaway text)

// Where a line may break before this character: after a space, or at any CJK character.
bool IsCjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
           (c >= 0x20000 && c <= 0x3FFFF);
}

struct Glyph {
    StyledChar ch;
    TTF_Font* font;
    int advance;
};

struct Line {
    size_t begin, end;  // glyph indices
    int width = 0;
    int ascent = 0, height = 0;
};

int StyleBits(const StyledChar& c) {
    return (c.bold ? TTF_STYLE_BOLD : 0) | (c.italic ? TTF_STYLE_ITALIC : 0);
}

std::string KeyOf(const std::string& text, const TextStyle& s) {
    std::string key = s.font;
    key += '\x1f';
    key += std::to_string(s.pixelSize) + ',' + std::to_string(s.rich) + ',' +
           std::to_string(s.column) + ',' + std::to_string(s.wrapWidth) + ',' +
           std::to_string(s.colour.r) + ',' + std::to_string(s.colour.g) + ',' +
           std::to_string(s.colour.b);
    key += '\x1f';
    key += text;
    return key;
}

// Greedy line breaking: a line ends at a line feed, or before the glyph that would pass the
// width (at the last space or CJK character when there is one, else there).
std::vector<Line> BreakLines(const std::vector<Glyph>& glyphs, int wrapWidth) {
    std::vector<Line> lines;
    Line line{0, 0};
    size_t lastBreak = SIZE_MAX;  // index after which the line may break
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const char32_t c = glyphs[i].ch.codePoint;
        if (c == '\n') {
            line.end = i;
            lines.push_back(line);
            line = Line{i + 1, i + 1};
            lastBreak = SIZE_MAX;
            continue;
        }
        // A space never forces a break: it may hang past the width and is trimmed below. Requiring
        // i > line.begin gives each line at least one glyph, so a glyph wider than wrapWidth is
        // still placed and the scan moves on.
        if (wrapWidth > 0 && line.width + glyphs[i].advance > wrapWidth && i > line.begin &&
            c != ' ') {
            size_t cut = i;
            if (IsCjk(c)) {
                cut = i;
            } else if (lastBreak != SIZE_MAX && lastBreak > line.begin) {
                // With a width of 50 and advances of 10, "abc defg" overflows at index 5, the e.
                // The break after the space is 4, so the first line takes glyphs 0 to 3 and the
                // scan resumes at the d.
                cut = lastBreak;
            }
            line.end = cut;
            lines.push_back(line);
            size_t next = cut;
            while (next < glyphs.size() && glyphs[next].ch.codePoint == ' ')
                ++next;
            line = Line{next, next};
            lastBreak = SIZE_MAX;
            i = next - 1;  // the loop's ++i comes back to `next`
            // Recount the width of what moved to the new line.
            continue;
        }
        if (c == ' ') lastBreak = i + 1;
        if (IsCjk(c)) lastBreak = i;
        line.width += glyphs[i].advance;
        line.end = i + 1;
    }
    lines.push_back(line);
    // Widths without trailing spaces.
    for (Line& l : lines) {
        // Counted afresh, because the running width may include glyphs that then moved to the next
        // line, and trailing spaces would shift centred and right-aligned lines.
        l.width = 0;
        size_t end = l.end;
        while (end > l.begin && glyphs[end - 1].ch.codePoint == ' ')
            --end;
        for (size_t i = l.begin; i < end; ++i)
            l.width += glyphs[i].advance;
    }
    return lines;
}

}  // namespace

TextRenderer::TextRenderer(SDL_Renderer* target, FontLibrary& library)
    : renderer(target), fonts(library) {}

TextRenderer::~TextRenderer() {
    for (auto& [key, entry] : cache) {
        // SDL textures belong to their renderer, so this object has to go before the SDL_Renderer
        // does.
        if (entry.drawn.texture) SDL_DestroyTexture(entry.drawn.texture);
    }
}

const RenderedText& TextRenderer::Render(const std::string& text, const TextStyle& style) {
    const std::string key = KeyOf(text, style);
    auto found = cache.find(key);
    if (found == cache.end()) {
        // A failed draw is stored too, with a null texture, so it is not tried again while its
        // entry lasts.
        found = cache.emplace(key, Entry{Make(text, style), true}).first;
        ++made;
    }
    found->second.usedThisFrame = true;
    // The reference points into the map: further Render calls leave it valid, but the EndFrame
    // that drops the entry ends it.
    return found->second.drawn;
}

void TextRenderer::EndFrame() {
    for (auto it = cache.begin(); it != cache.end();) {
        // A text drawn in frame 1 only survives that frame's call, which clears the flag, and is
        // freed by the call of frame 2.
        if (!it->second.usedThisFrame) {
            if (it->second.drawn.texture) SDL_DestroyTexture(it->second.drawn.texture);
            it = cache.erase(it);
        } else {
            it->second.usedThisFrame = false;
            ++it;
        }
    }
}

RenderedText TextRenderer::Make(const std::string& text, const TextStyle& style) {
    const int baseSize = std::clamp(style.pixelSize, 1, 512);
    std::vector<Glyph> glyphs;
    for (const StyledChar& c : ParseRichText(text, style.rich, style.colour)) {
        const int size = c.size > 0 ? c.size : baseSize;
        TTF_Font* font = fonts.FontFor(style.font, c.codePoint, size, StyleBits(c));
        if (!font) continue;
        int advance = 0;
        if (c.codePoint != '\n' &&
            TTF_GlyphMetrics32(font, static_cast<Uint32>(c.codePoint), nullptr, nullptr, nullptr,
                               nullptr, &advance) != 0)
            advance = 0;
        glyphs.push_back({c, font, advance});
    }
    std::vector<Line> lines = BreakLines(glyphs, style.wrapWidth);
    TTF_Font* primary = fonts.PrimaryFont(style.font, baseSize, TTF_STYLE_NORMAL);
    if (!primary) return {};
    int width = 0, height = 0;
    for (Line& l : lines) {
        // Starting from the primary font gives an empty line its normal height; other fonts can
        // only raise it. SDL_ttf reports the descent as a negative number, hence the sign change.
        l.ascent = TTF_FontAscent(primary);
        int descent = -TTF_FontDescent(primary);
        for (size_t i = l.begin; i < l.end; ++i) {
            l.ascent = std::max(l.ascent, TTF_FontAscent(glyphs[i].font));
            descent = std::max(descent, -TTF_FontDescent(glyphs[i].font));
        }
        l.height = std::max(TTF_FontLineSkip(primary), l.ascent + descent);
        width = std::max(width, l.width);
        height += l.height;
    }
    width = std::min(width, kMaxSide);
    height = std::min(height, kMaxSide);
    // A text of nothing but spaces or line feeds has a height but no width, and ends here without
    // a texture.
    if (width <= 0 || height <= 0) return {nullptr, 0, 0};

    SDL_Surface* canvas =
        SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!canvas) return {};
    SDL_FillRect(canvas, nullptr, 0);
    int top = 0;
    std::string run;
    for (const Line& l : lines) {
        // In a texture 100 wide, a line of 60 starts at 0, 20 or 40 for column 0, 1 or 2.
        int x = style.column == 0 ? 0 : style.column == 1 ? (width - l.width) / 2 : width - l.width;
        for (size_t i = l.begin; i < l.end;) {
            // A run: the same font and colour.
            size_t j = i;
            run.clear();
            int runWidth = 0;
            while (j < l.end && glyphs[j].font == glyphs[i].font &&
                   glyphs[j].ch.colour.r == glyphs[i].ch.colour.r &&
                   glyphs[j].ch.colour.g == glyphs[i].ch.colour.g &&
                   glyphs[j].ch.colour.b == glyphs[i].ch.colour.b &&
                   glyphs[j].ch.colour.a == glyphs[i].ch.colour.a) {
                AppendUtf8(run, glyphs[j].ch.codePoint);
                runWidth += glyphs[j].advance;
                ++j;
            }
            const engine::Color32& c = glyphs[i].ch.colour;
            const SDL_Color colour{c.r, c.g, c.b, c.a};
            if (SDL_Surface* drawn = TTF_RenderUTF8_Blended(glyphs[i].font, run.c_str(), colour)) {
                // Runs lie side by side: each is copied as it is, its transparent edges too.
                SDL_SetSurfaceBlendMode(drawn, SDL_BLENDMODE_NONE);
                // Puts all runs of a line on one baseline: with a line ascent of 20, a run whose
                // font ascends 12 starts 8 pixels below the line's top.
                SDL_Rect at{x, top + l.ascent - TTF_FontAscent(glyphs[i].font), drawn->w, drawn->h};
                SDL_BlitSurface(drawn, nullptr, canvas, &at);
                SDL_FreeSurface(drawn);
            }
            // Moves on by the summed advances, not by drawn->w, so positions agree with the widths
            // from BreakLines and a run that could not be drawn leaves its gap.
            x += runWidth;
            i = j;
        }
        top += l.height;
    }
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, canvas);
    SDL_FreeSurface(canvas);
    if (texture) SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    return {texture, width, height};
}

}  // namespace keel::display
