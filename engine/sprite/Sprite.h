// A sprite: a named rectangle of a texture, in pixels, with its pivot in pixels from the
// rectangle's lower-left corner. 100 pixels make one world unit.
#pragma once

#include <memory>
#include <string>

#include "engine/Rect.h"
#include "engine/sprite/Texture.h"

namespace keel::engine {

class Sprite {
public:
    static constexpr float kPixelsPerUnit = 100;

    Sprite(std::string name, std::shared_ptr<Texture> texture, Rect rect, Vector2 pivot)
        : spriteName(std::move(name)), tex(std::move(texture)), area(rect), pivotPixels(pivot) {}
    // A sprite over the whole texture with its pivot at the centre.
    static std::shared_ptr<Sprite> Create(std::string name, std::shared_ptr<Texture> texture) {
        const Rect rect(0, 0, static_cast<float>(texture->width()),
                        static_cast<float>(texture->height()));
        return std::make_shared<Sprite>(std::move(name), std::move(texture), rect,
                                        rect.size() * 0.5f);
    }

    const std::string& name() const { return spriteName; }
    void SetName(std::string value) { spriteName = std::move(value); }
    const std::shared_ptr<Texture>& texture() const { return tex; }
    const Rect& rect() const { return area; }
    const Vector2& pivot() const { return pivotPixels; }
    float pixelsPerUnit() const { return kPixelsPerUnit; }
    // The edges that a sliced image keeps at their size, in pixels: x left, y bottom, z right,
    // w top (all 0: the sprite has no borders and is stretched whole).
    const Vector4& border() const { return edges; }
    void SetBorder(const Vector4& value) { edges = value; }
    // Size in world units.
    Vector2 boundsSize() const { return area.size() / kPixelsPerUnit; }

private:
    std::string spriteName;
    std::shared_ptr<Texture> tex;
    Rect area;
    Vector2 pivotPixels;
    Vector4 edges;
};

}  // namespace keel::engine
