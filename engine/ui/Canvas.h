// The root of a UI tree. A screen-overlay root canvas spans the screen: one unit is one pixel,
// the origin at the lower-left corner.
#pragma once

#include "engine/Component.h"

namespace keel::engine {

class Canvas : public Component {
public:
    enum class RenderMode { ScreenSpaceOverlay, ScreenSpaceCamera, WorldSpace };

    RenderMode renderMode() const { return mode; }
    void SetRenderMode(RenderMode value);
    int sortingOrder() const { return order; }
    void SetSortingOrder(int value) { order = value; }
    bool overrideSorting() const { return ownSorting; }
    void SetOverrideSorting(bool value) { ownSorting = value; }
    // A camera-rendered canvas's camera (a component of the camera object), or none.
    Component* worldCamera() const { return camera; }
    void SetWorldCamera(Component* value) { camera = value; }
    bool isRootCanvas() const;

    void Awake() override { FitScreen(); }
    void LateUpdate() override { FitScreen(); }

private:
    // Keeps a screen-space root canvas's rect equal to the screen.
    void FitScreen();

    RenderMode mode = RenderMode::ScreenSpaceOverlay;
    int order = 0;
    bool ownSorting = false;
    Component* camera = nullptr;
};

}  // namespace keel::engine
