/*
 * Works out a sprite's size in world units and the world-space box around it. The size follows the
 * draw mode, and the box places that size around the pivot before taking it through the transform.
 */
#include "engine/sprite/SpriteRenderer.h"

#include <algorithm>

#include "engine/Transform.h"

namespace keel::engine {

void SpriteRenderer::SetSprite(std::shared_ptr<Sprite> value) {
    shown = std::move(value);
}

void SpriteRenderer::SetDrawMode(DrawMode value) {
    if (mode == DrawMode::Simple && value != DrawMode::Simple) drawSize = SpriteSize();
    mode = value;
}

Vector2 SpriteRenderer::SpriteSize() const {
    return shown ? shown->rect().size() / Sprite::kPixelsPerUnit : Vector2{0, 0};
}

Vector2 SpriteRenderer::size() const {
    return mode == DrawMode::Simple ? SpriteSize() : drawSize;
}

Bounds SpriteRenderer::bounds() const {
    const Vector2 extent = size();
    Vector2 pivot{0.5f, 0.5f};
    // As a fraction, the pivot also fits a stretched size: pixel 25 of 100 gives 0.25, so a width
    // of 4 runs from -1 to 3. An empty rectangle keeps the centre and avoids a division by zero.
    if (shown && shown->rect().width > 0 && shown->rect().height > 0) {
        pivot = {shown->pivot().x / shown->rect().width, shown->pivot().y / shown->rect().height};
    }
    const Vector2 lo{-pivot.x * extent.x, -pivot.y * extent.y};
    const Vector2 hi{lo.x + extent.x, lo.y + extent.y};
    const Transform* t = transform();
    Vector3 first = t->TransformPoint({lo.x, lo.y, 0});
    Vector3 mn = first, mx = first;
    // Under rotation any corner can be the extreme one, so all four count.
    for (const Vector3& corner :
         {Vector3(hi.x, lo.y, 0), Vector3(lo.x, hi.y, 0), Vector3(hi.x, hi.y, 0)}) {
        const Vector3 p = t->TransformPoint(corner);
        mn = {std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z)};
        mx = {std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z)};
    }
    return Bounds::FromMinMax(mn, mx);
}

}  // namespace keel::engine
