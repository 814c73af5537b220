// Draws a sprite in the world: simply at its own size, or sliced or tiled over a drawing size.
// 100 sprite pixels make one world unit; the sprite's pivot sits at the transform's origin.
#pragma once

#include <memory>

#include "engine/Math.h"
#include "engine/camera/Renderer.h"
#include "engine/sprite/Sprite.h"

namespace keel::engine {

class SpriteRenderer : public Renderer {
public:
    enum class DrawMode { Simple, Sliced, Tiled };
    enum class TileMode { Continuous, Adaptive };

    const std::shared_ptr<Sprite>& sprite() const { return shown; }
    void SetSprite(std::shared_ptr<Sprite> value);
    DrawMode drawMode() const { return mode; }
    // Leaving the simple mode starts the drawing size at the sprite's own size.
    void SetDrawMode(DrawMode value);
    TileMode tileMode() const { return tiling; }
    void SetTileMode(TileMode value) { tiling = value; }
    // Drawing size in world units: the sprite's own size in the simple mode, else as set.
    Vector2 size() const;
    void SetSize(const Vector2& value) { drawSize = value; }
    const Color& color() const { return tint; }
    void SetColor(const Color& value) { tint = value; }
    bool flipX() const { return mirrorX; }
    void SetFlipX(bool value) { mirrorX = value; }
    bool flipY() const { return mirrorY; }
    void SetFlipY(bool value) { mirrorY = value; }
    int sortingOrder() const { return order; }
    void SetSortingOrder(int value) { order = value; }

    Bounds bounds() const override;
    bool HasContent() const override { return shown != nullptr; }

private:
    Vector2 SpriteSize() const;

    std::shared_ptr<Sprite> shown;
    DrawMode mode = DrawMode::Simple;
    TileMode tiling = TileMode::Continuous;
    Vector2 drawSize{0, 0};
    Color tint{1, 1, 1, 1};
    bool mirrorX = false;
    bool mirrorY = false;
    int order = 0;
};

}  // namespace keel::engine
