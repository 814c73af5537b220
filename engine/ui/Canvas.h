// The root of a UI tree, or a nested canvas with its own drawing order. A screen-overlay root
// canvas spans the screen: one unit is one pixel, the origin at the lower-left corner. A
// screen-space-camera root canvas with a camera spans the screen too, placed `planeDistance` in
// front of the camera so that its units still map to pixels; without a camera it behaves as an
// overlay. A world-space canvas stays where it is put and is seen through its camera (the main
// camera when none is set).
#pragma once

#include "engine/Component.h"
#include "engine/Handle.h"

namespace keel::engine {

class Camera;

class Canvas : public Component {
public:
    enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace };

    // Nested canvases render as their root canvas does.
    RenderMode renderMode() const;
    void SetRenderMode(RenderMode value);
    // The canvas's own sorting order.
    int sortingOrder() const { return order; }
    void SetSortingOrder(int value);
    // A nested canvas with override sorting draws at its own sorting order; without, at its
    // parent canvas's.
    bool overrideSorting() const { return ownSorting; }
    void SetOverrideSorting(bool value);
    // The order this canvas draws (and takes pointer hits) at: higher is in front.
    int effectiveSortingOrder() const;
    // The camera a screen-space-camera or world-space canvas is seen through, or none.
    Camera* worldCamera() const { return camera.get(); }
    void SetWorldCamera(Camera* value);
    // Distance in front of the camera of a screen-space-camera canvas (100).
    float planeDistance() const { return distance; }
    void SetPlaneDistance(float value);
    bool isRootCanvas() const;
    // The top-most canvas above (or this one).
    Canvas* rootCanvas() const;
    // The camera screen points go through for this canvas's elements: none for overlay (and for
    // screen-space-camera without a camera); the set camera or else the main camera for world
    // space.
    Camera* eventCamera() const;

    void Awake() override { FitScreen(); }
    void LateUpdate() override { FitScreen(); }
    std::unique_ptr<Component> Clone() const override { return CopyOf(*this); }

    // Keeps a screen-space root canvas's rect equal to the screen (and a camera canvas in front
    // of its camera). Runs after all updates; the UI caster calls it before it builds its rects.
    void FitScreen();

private:
    RenderMode mode = RenderMode::ScreenSpaceOverlay;
    int order = 0;
    bool ownSorting = false;
    float distance = 100;
    Handle<Camera> camera;
};

}  // namespace keel::engine
