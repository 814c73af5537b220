/*
 * Finds, opens and caches the SDL_ttf fonts that draw a text. FontFor walks the family's chain,
 * which ChainOf builds on first use through Match, and takes the first face whose probe has the
 * character. Failing that, it asks fontconfig once for a font with that character, adds the answer
 * to the chains known by then, and falls back to PrimaryFont when nothing helps. Fonts are opened
 * through Open, which keeps them until the destructor, so callers must not close what they are
 * given.
 */
#include "display/FontLibrary.h"

#include <SDL_ttf.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>

namespace keel::display {
namespace {

// The font file fontconfig picks for `pattern` (a family name or "family:lang=zh-cn"), or none.
// With `codePoint`, only a font whose characters include it.
bool Match(const std::string& pattern, char32_t codePoint, std::string& file, int& index) {
    FcPattern* query = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
    if (!query) return false;
    FcCharSet* wanted = nullptr;
    if (codePoint) {
        wanted = FcCharSetCreate();
        FcCharSetAddChar(wanted, static_cast<FcChar32>(codePoint));
        // The pattern takes its own reference to the set, so ours still has to be released below.
        FcPatternAddCharSet(query, FC_CHARSET, wanted);
    }
    FcPatternAddBool(query, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, query, FcMatchPattern);
    FcDefaultSubstitute(query);
    FcResult result = FcResultNoMatch;
    // Fontconfig gives its nearest font even when none fits the query. An unknown family therefore
    // still finds a file, and a wanted character has to be looked up in the font that came back.
    FcPattern* found = FcFontMatch(nullptr, query, &result);
    bool ok = false;
    if (found) {
        FcChar8* path = nullptr;
        FcCharSet* has = nullptr;
        const bool covers =
            !codePoint || (FcPatternGetCharSet(found, FC_CHARSET, 0, &has) == FcResultMatch &&
                           FcCharSetHasChar(has, static_cast<FcChar32>(codePoint)));
        if (covers && FcPatternGetString(found, FC_FILE, 0, &path) == FcResultMatch) {
            // The path belongs to `found`, so it is copied before that pattern is destroyed.
            file = reinterpret_cast<const char*>(path);
            // Stays 0 when the pattern names no index; a collection file holds several faces told
            // apart by it.
            index = 0;
            FcPatternGetInteger(found, FC_INDEX, 0, &index);
            ok = true;
        }
        FcPatternDestroy(found);
    }
    if (wanted) FcCharSetDestroy(wanted);
    FcPatternDestroy(query);
    return ok;
}

constexpr int kProbeSize = 16;  // glyph coverage does not depend on the size

// Libraries alive: fontconfig's own state goes with the last (main thread only, as drawing is).
int librariesAlive = 0;

}  // namespace

FontLibrary::FontLibrary() {
    if (!TTF_WasInit()) TTF_Init();
    if (librariesAlive++ == 0) FcInit();
}

FontLibrary::~FontLibrary() {
    // Faces that failed to open are kept as null entries. The others must be closed while SDL_ttf
    // is still running.
    for (auto& [key, font] : opened) {
        if (font) TTF_CloseFont(font);
    }
    if (--librariesAlive == 0) FcFini();
}

FontLibrary::Chain& FontLibrary::ChainOf(const std::string& family) {
    auto found = chains.find(family);
    if (found != chains.end()) return found->second;
    Chain chain;
    auto add = [&chain](const std::string& pattern) {
        Face face;
        if (!Match(pattern, 0, face.file, face.index)) return;
        // Different family names can resolve to the same file, so a face already in the chain is
        // skipped and not probed twice for each character.
        const bool known = std::any_of(chain.begin(), chain.end(), [&](const Face& f) {
            return f.file == face.file && f.index == face.index;
        });
        if (!known) chain.push_back(face);
    };
    add(family);
    for (const char* fallback : kFallbackFamilies)
        add(fallback);
    return chains.emplace(family, std::move(chain)).first->second;
}

_TTF_Font* FontLibrary::Open(const Face& face, int pixelSize, int style) {
    // The style is set on the font object itself, so bold and normal of one face at one size need
    // separate entries.
    const auto key = std::make_tuple(face.file, face.index, pixelSize, style);
    if (auto it = opened.find(key); it != opened.end()) return it->second;
    TTF_Font* font = TTF_OpenFontIndex(face.file.c_str(), pixelSize, face.index);
    if (font) TTF_SetFontStyle(font, style);
    opened[key] = font;  // a face that does not open is not tried again
    return font;
}

bool FontLibrary::Provides(const Face& face, char32_t codePoint) {
    TTF_Font* probe = Open(face, kProbeSize, TTF_STYLE_NORMAL);
    return probe && TTF_GlyphIsProvided32(probe, static_cast<Uint32>(codePoint)) != 0;
}

_TTF_Font* FontLibrary::FontFor(const std::string& family, char32_t codePoint, int pixelSize,
                                int style) {
    Chain& chain = ChainOf(family);
    for (const Face& face : chain) {
        if (Provides(face, codePoint)) return Open(face, pixelSize, style);
    }
    // Control characters and spaces need no font of their own.
    if (codePoint > 0x20 && !askedFontconfig[codePoint]) {
        askedFontconfig[codePoint] = true;
        Face face;
        if (Match("sans-serif", codePoint, face.file, face.index)) {
            // Every chain may need it: add it to all, after what each has.
            for (auto& [name, other] : chains) {
                const bool known = std::any_of(other.begin(), other.end(), [&](const Face& f) {
                    return f.file == face.file && f.index == face.index;
                });
                if (!known) other.push_back(face);
            }
            if (Provides(face, codePoint)) return Open(face, pixelSize, style);
        }
    }
    return PrimaryFont(family, pixelSize, style);
}

_TTF_Font* FontLibrary::PrimaryFont(const std::string& family, int pixelSize, int style) {
    Chain& chain = ChainOf(family);
    for (const Face& face : chain) {
        if (TTF_Font* font = Open(face, pixelSize, style)) return font;
    }
    return nullptr;
}

std::vector<std::string> FontLibrary::ChainFiles(const std::string& family) {
    std::vector<std::string> files;
    for (const Face& face : ChainOf(family))
        files.push_back(face.file);
    return files;
}

}  // namespace keel::display
