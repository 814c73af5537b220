// Casts screen points against the graphics of one canvas (those whose nearest canvas is this
// object's): a graphic is hit when it is active and enabled with raycast target set, the point
// lies inside its rect on screen (and inside every rect mask above it), and no canvas group above
// it has ray casts switched off. Overlay canvases map one unit to one pixel; screen-space-camera
// and world-space canvases go through their camera. Screen rects are cached and rebuilt only
// when the layout of the canvas's hierarchy, the screen or the camera changed, so a cast costs
// about one containment test per graphic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/Component.h"
#include "engine/Handle.h"
#include "engine/Math.h"
#include "engine/Rect.h"
#include "engine/camera/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/PointerEventData.h"

namespace keel::engine {

class Canvas;
class Graphic;

class UIRaycaster : public Component {
public:
    UIRaycaster();
    ~UIRaycaster() override;

    // Every enabled caster whose object is active, in the order they were enabled.
    static const std::vector<UIRaycaster*>& active();

    // The canvas on this object (none when it has none).
    Canvas* canvas() const;
    // The camera screen points go through: none for overlay canvases.
    Camera* eventCamera() const;
    // The canvas's drawing order (Canvas::effectiveSortingOrder).
    int sortingOrder() const;

    // Appends the hits at `screenPoint`, in no particular order.
    void Raycast(const Vector2& screenPoint, std::vector<UIRaycastHit>& results);
    // The same for `count` points at once, the hits of points[i] to results[i]; with `frontOnly`
    // only this caster's front-most hit of each point.
    void Raycast(const Vector2* points, size_t count, std::vector<UIRaycastHit>* results,
                 bool frontOnly = false);
    // Engine-internal: the caster's place among the enabled casters by hierarchy, later (in
    // front) first, as the event system last ranked them.
    int hierarchyRank() const { return rank; }
    void SetHierarchyRank(int value) { rank = value; }
    // Whether its rects depend on a camera as well as on the layout and the screen (as of the
    // last cast); a caster not yet built counts as one.
    bool followsCamera() const { return !builtCanvas || builtHadCamera || builtMainCamera; }
    // Whether a cast now would use the rects of the last one (nothing it depends on changed).
    bool castsCurrent() const;

    void OnEnable() override;
    void OnDisable() override;
    std::unique_ptr<Component> Clone() const override { return CopyOf(*this); }

private:
    struct Target {
        Handle<Graphic> graphic;  // checked only on a hit
        Rect clip;                // the rect masks above it, on screen
        Vector2 corners[4];       // the rect on screen (tested when not axis-aligned)
        Vector3 planePoint;       // the element's plane in the world, for the point hit
        Vector3 planeNormal;
        int depth;
        bool quad;
    };
    // A world placement: the three scaled axes and the origin.
    struct Placement {
        Vector3 x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1}, origin;
        Vector3 Apply(const Vector3& p) const { return x * p.x + y * p.y + z * p.z + origin; }
    };
    void Refresh();
    bool UpToDate() const;
    void CastPoint(const Vector2& screenPoint, std::vector<UIRaycastHit>& results);
    void CastFront(const Vector2& screenPoint, std::vector<UIRaycastHit>& results);
    // Whether target i, whose bounds hold the point, is hit there (masks, turned rects, alive).
    bool Holds(size_t i, const Vector2& screenPoint) const;
    void AddHit(size_t i, const Vector2& screenPoint, std::vector<UIRaycastHit>& results);
    // An object to visit under its parent's placement, rect and clip.
    struct Visit {
        SceneObject* object;
        Placement parentWorld;
        Rect parentRect, clip;
        bool groupsAllow;
    };
    void Collect(const Visit& visit, int depth);

    // The walk's own stack (a hierarchy of any depth), kept between rebuilds.
    std::vector<Visit> pending;

    // Screen bounds of the targets, contiguous for the containment loop; `targets` in parallel.
    std::vector<Rect> bounds;
    std::vector<Target> targets;
    // Above this many rects a cast looks only at the rects of the point's cell.
    static constexpr size_t kGridFrom = 64;
    struct Grid {
        int columns = 0, rows = 0;  // 0: no grid, test every rect
        Rect area;                  // what the bounded rects cover
        float inverseWidth = 0, inverseHeight = 0;
        std::vector<uint32_t> start;       // per cell, into items (one more at the end)
        std::vector<uint32_t> items;       // target indices by cell, in drawing order
        std::vector<uint32_t> fill;        // building only
        std::vector<uint32_t> everywhere;  // tested for every point
        int Column(float x) const { return Cell(x, area.x, inverseWidth, columns); }
        int Row(float y) const { return Cell(y, area.y, inverseHeight, rows); }
        static int Cell(float v, float origin, float inverse, int cells);
    };
    void BuildGrid();
    Grid grid;                  // kept between rebuilds
    int rank = 0;               // hierarchyRank
    uint64_t builtVersion = 0;  // of the canvas's hierarchy
    const Transform* builtRoot = nullptr;
    int builtScreenW = -1, builtScreenH = -1;
    // What the cached rects were built through (camera and world-space placement).
    Vector3 builtCameraPosition, builtCanvasPosition, builtCanvasScale;
    Quaternion builtCameraRotation, builtCanvasRotation;
    float builtCameraParams[4] = {};
    Handle<Camera> builtCamera;
    bool builtHadCamera = false;
    bool builtMainCamera = false;  // world space without a camera of its own: follows the main
    Handle<Canvas> builtCanvas;
    int builtOrder = 0;
};

}  // namespace keel::engine
