// Conversions between screen points and UI rects, through the camera a canvas is seen through
// (none: a screen-overlay canvas, where world x and y are screen pixels).
#pragma once

#include "engine/Math.h"

namespace keel::engine {

class Camera;
class RectTransform;

struct UIRectGeometry {
    UIRectGeometry() = delete;

    // The screen point of a world point (camera none: its x and y).
    static Vector2 WorldToScreenPoint(const Camera* camera, const Vector3& world);
    // Where the ray through `screenPoint` meets the plane of `rect`; false when it runs parallel
    // to it or the plane is behind the camera.
    static bool ScreenPointToWorldPointInRectangle(const RectTransform* rect,
                                                   const Vector2& screenPoint, const Camera* camera,
                                                   Vector3& world);
    // The same point in `rect`'s own space (x and y).
    static bool ScreenPointToLocalPointInRectangle(const RectTransform* rect,
                                                   const Vector2& screenPoint, const Camera* camera,
                                                   Vector2& local);
    static bool RectangleContainsScreenPoint(const RectTransform* rect, const Vector2& screenPoint,
                                             const Camera* camera);
    // The camera the canvas of `rect` is seen through (Canvas::eventCamera), or none.
    static Camera* EventCameraOf(const RectTransform* rect);
};

}  // namespace keel::engine
