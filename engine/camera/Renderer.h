// The base of everything a camera draws. Once per frame, after all updates, the cameras decide
// which renderers they see; a renderer that comes into the view of any camera tells every
// component of its object (became-visible), and one that leaves the view of all, or stops being
// drawn (switched off, deactivated, nothing to draw), tells them it became invisible.
#pragma once

#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"

namespace keel::engine {

// An axis-aligned box in world space.
struct Bounds {
    Vector3 center;
    Vector3 extents;  // half the size

    Vector3 min() const { return center - extents; }
    Vector3 max() const { return center + extents; }
    Vector3 size() const { return extents * 2.0f; }
    static Bounds FromMinMax(const Vector3& min, const Vector3& max) {
        return {(min + max) * 0.5f, (max - min) * 0.5f};
    }
};

class Renderer : public Component {
public:
    Renderer();
    ~Renderer() override;

    // Seen by at least one camera in the last visibility pass.
    bool isVisible() const { return visibleNow; }
    // World-space box of what it draws.
    virtual Bounds bounds() const = 0;
    // Whether there is anything to draw at all.
    virtual bool HasContent() const { return true; }

    // Starts the visibility pass; a subclass that overrides it calls it.
    void Awake() override;

    // The visibility pass: runs by itself once per frame after all updates; tests may call it.
    static void UpdateVisibility();
    // Makes sure the per-frame pass runs (renderers and cameras call it when created).
    static void EnsureVisibilityPass();
    static const std::vector<Renderer*>& allRenderers();

private:
    bool visibleNow = false;
};

}  // namespace keel::engine
