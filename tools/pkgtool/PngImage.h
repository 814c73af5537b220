// Reading PNG textures (what artists' tools write) with libpng: any bit depth and colour type
// becomes 8-bit RGBA, row 0 at the bottom as textures keep it.
#pragma once

#include <string>
#include <vector>

#include "engine/Math.h"

namespace keel::pkgtool {

struct PngTexture {
    int width = 0, height = 0;
    std::vector<engine::Color32> pixels;  // row 0 at the bottom
};

// Throws std::runtime_error naming the file for what is no PNG, is damaged, or is larger than
// `maxSide` pixels a side.
PngTexture ReadPngTexture(const std::string& path, int maxSide = 16384);

}  // namespace keel::pkgtool
