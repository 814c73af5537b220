// What part of an image's rect a fill shows, in the rect's own fractions (0..1 on each axis,
// (0, 0) the lower-left corner), and how a sliced image cuts into nine pieces. Pure arithmetic,
// shared by every drawing path.
#pragma once

#include <vector>

#include "engine/Math.h"
#include "engine/ui/Image.h"

namespace keel::display {

// Horizontal and vertical fills: the shown part as a rect of fractions. Origin 0 fills from the
// left (bottom), 1 from the right (top).
engine::Rect LinearFill(engine::Image::FillMethod method, float amount, int origin);

// Radial fills: a fan around its first point (the centre), boundary points in sweep order.
// Radial90 turns around a corner (origin 0 lower-left, 1 upper-left, 2 upper-right, 3
// lower-right), Radial180 around the middle of an edge (0 bottom, 1 left, 2 top, 3 right) and
// Radial360 around the centre, starting toward an edge (0 bottom, 1 right, 2 top, 3 left).
// Empty when nothing is shown.
std::vector<engine::Vector2> RadialFill(engine::Image::FillMethod method, float amount, int origin,
                                        bool clockwise);

// The stops of a sliced image along one axis: where the fixed borders end on the drawn size
// (borders larger than the size shrink in proportion) and where they end in the sprite.
struct SliceStops {
    float drawn[4];
    float source[4];
};
SliceStops Slice(float drawnSize, float spriteSize, float borderLow, float borderHigh);

}  // namespace keel::display
