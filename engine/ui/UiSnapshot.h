// A picture of a scene's UI as SVG, since nothing is drawn here: every active UI element is its
// rect in screen space (an outline), images are boxes filled in their colour, texts are text;
// inactive elements and disabled canvases are left out, what lies below a rect mask is clipped to
// it, and canvases are painted in sorting order. An element whose geometry has no SVG form (no
// number, infinite, a negative font size) is left out, with one warning per picture.
#pragma once

#include <string>

namespace keel::engine {

class Scene;

// The SVG document (screen-sized, y down as SVG wants it; screen y is flipped).
std::string UiSnapshotSvg(const Scene& scene);
// Writes it to `path` whole (see WriteFileAtomically); throws IOError when that fails.
void WriteUiSnapshot(const Scene& scene, const std::string& path);

}  // namespace keel::engine
