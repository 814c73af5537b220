// The fonts texts are drawn with: a family name found through fontconfig, then a fallback chain
// that grows by asking fontconfig for a font holding each character no font of the chain has
// (CJK, symbols), so a text in any script the machine has fonts for draws glyphs, not boxes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

struct _TTF_Font;

namespace keel::display {

class FontLibrary {
public:
    // Fonts tried after the family a text names, before fontconfig is asked per character.
    static constexpr const char* kFallbackFamilies[] = {"Liberation Sans", "DejaVu Sans",
                                                        "WenQuanYi Micro Hei", "sans-serif"};

    FontLibrary();
    ~FontLibrary();
    FontLibrary(const FontLibrary&) = delete;
    FontLibrary& operator=(const FontLibrary&) = delete;

    // The font of the chain of `family` that draws `codePoint` at `pixelSize` in `style`
    // (TTF_STYLE_* bits); the chain's first font when none has it. None only when the machine
    // has no font at all.
    _TTF_Font* FontFor(const std::string& family, char32_t codePoint, int pixelSize, int style);
    // The chain's first font (for line metrics).
    _TTF_Font* PrimaryFont(const std::string& family, int pixelSize, int style);
    // The files of the chain of `family` so far (for tests and the docs' listing).
    std::vector<std::string> ChainFiles(const std::string& family);

private:
    struct Face {
        std::string file;
        int index;
    };
    using Chain = std::vector<Face>;
    Chain& ChainOf(const std::string& family);
    _TTF_Font* Open(const Face& face, int pixelSize, int style);
    bool Provides(const Face& face, char32_t codePoint);

    std::map<std::string, Chain> chains;
    std::map<std::tuple<std::string, int, int, int>, _TTF_Font*> opened;
    std::map<char32_t, bool> askedFontconfig;  // characters fontconfig was asked for once
};

}  // namespace keel::display
