// PNG files of frames: RGBA pixels, top row first, as the renderer reads them back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace keel::display {

struct Pixels {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4, top row first

    // The pixel at (x, y) counted from the top-left corner: r, g, b, a.
    const uint8_t* At(int x, int y) const {
        return rgba.data() +
               (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
    }
};

// The PNG bytes of `pixels`; throws std::runtime_error.
std::vector<uint8_t> EncodePng(const Pixels& pixels);
// Writes them to `path` whole (a reader never sees half a file); throws engine::IOError.
void WritePng(const std::string& path, const Pixels& pixels);
// Reads a PNG file into RGBA pixels (tests read screenshots back); throws std::runtime_error.
Pixels ReadPng(const std::string& path);

}  // namespace keel::display
