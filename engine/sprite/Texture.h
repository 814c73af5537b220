// A texture: a named grid of RGBA pixels, row 0 at the bottom. Only readable textures give
// their pixels to code (packed textures of a package may be unreadable).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Math.h"

namespace keel::engine {

class Texture {
public:
    Texture(int width, int height, bool readable = true);

    const std::string& name() const { return textureName; }
    void SetName(std::string value) { textureName = std::move(value); }
    int width() const { return w; }
    int height() const { return h; }
    bool isReadable() const { return readable; }
    void SetReadable(bool value) { readable = value; }

    // Throw InvalidOperationError for an unreadable texture, ArgumentRangeError outside it.
    Color GetPixel(int x, int y) const;
    void SetPixel(int x, int y, const Color& color);
    const std::vector<Color32>& GetPixels32() const;
    void SetPixels32(std::vector<Color32> pixels);
    // Uploads pending pixel changes (nothing to do here; kept so callers read as on a device).
    void Apply() { ++version; }
    uint64_t applyCount() const { return version; }
    // For a renderer, whatever the readability: the pixels, and a number that changes whenever
    // they do (a drawn copy is made again only then).
    const std::vector<Color32>& pixelData() const { return pixels; }
    uint64_t pixelsVersion() const { return changes; }

private:
    void CheckReadable() const;
    size_t IndexOf(int x, int y) const;

    std::string textureName;
    int w, h;
    bool readable;
    std::vector<Color32> pixels;
    uint64_t version = 0;
    uint64_t changes = 0;
};

}  // namespace keel::engine
