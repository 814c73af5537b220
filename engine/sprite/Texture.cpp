/*
 * Keeps a texture's pixels in one vector, row after row, whose length the constructor fixes.
 * Single-pixel access checks readability first and bounds second, and both setters raise the
 * change count that a renderer watches.
 */
#include "engine/sprite/Texture.h"

#include "engine/Errors.h"

namespace keel::engine {

Texture::Texture(int width, int height, bool isReadable)
    : w(width), h(height), readable(isReadable) {
    // Checked before the casts below, which would turn a negative size into a huge count.
    if (width < 0 || height < 0)
        throw ArgumentRangeError("width", "a texture size cannot be negative");
    pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), Color32{0, 0, 0, 0});
}

void Texture::CheckReadable() const {
    if (!readable) throw InvalidOperationError("texture \"" + textureName + "\" is not readable");
}

// Row by row: in a texture 4 wide, pixel (1, 2) is at 2 * 4 + 1 = 9.
size_t Texture::IndexOf(int x, int y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) {
        throw ArgumentRangeError("x", "pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                                          ") is outside the texture");
    }
    return static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
}

Color Texture::GetPixel(int x, int y) const {
    CheckReadable();
    return pixels[IndexOf(x, y)];
}

void Texture::SetPixel(int x, int y, const Color& color) {
    CheckReadable();
    pixels[IndexOf(x, y)] = color;
    ++changes;
}

const std::vector<Color32>& Texture::GetPixels32() const {
    CheckReadable();
    return pixels;
}

void Texture::SetPixels32(std::vector<Color32> value) {
    CheckReadable();
    // An equal count keeps every index that passes the bounds check inside the vector.
    if (value.size() != pixels.size())
        throw ArgumentError("pixels", "the pixel count does not match the texture");
    pixels = std::move(value);
    ++changes;
}

}  // namespace keel::engine
