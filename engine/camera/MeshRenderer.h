// Draws a mesh in the world (walls, trees, props): the model keeps only the mesh's box in the
// object's own space, which is all that visibility needs.
#pragma once

#include "engine/camera/Renderer.h"

namespace keel::engine {

class MeshRenderer : public Renderer {
public:
    // The mesh's box in the object's own space (a unit cube unless set).
    const Bounds& localBounds() const { return box; }
    void SetLocalBounds(const Bounds& value) { box = value; }

    // The world box around the local box's eight corners.
    Bounds bounds() const override;

private:
    Bounds box{Vector3::zero, Vector3{0.5f, 0.5f, 0.5f}};
};

}  // namespace keel::engine
