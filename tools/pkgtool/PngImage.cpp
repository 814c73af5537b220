/*
 * Decodes a PNG through libpng's simplified API into a top-down RGBA buffer and copies its rows in
 * reverse order into the texture, throwing with the path in the message on failure.
 */
#include "PngImage.h"

#include <png.h>

#include <algorithm>
#include <stdexcept>

namespace keel::pkgtool {

PngTexture ReadPngTexture(const std::string& path, int maxSide) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error(path + ": not a readable PNG (" + image.message + ")");
    // Checked before anything is allocated: the header alone can claim any size.
    if (image.width == 0 || image.height == 0 || image.width > static_cast<png_uint_32>(maxSide) ||
        image.height > static_cast<png_uint_32>(maxSide)) {
        // A successful begin leaves libpng holding its read state, so this exit, which skips the
        // finish call, has to free it.
        png_image_free(&image);
        throw std::runtime_error(path + ": unsupported image (at most " + std::to_string(maxSide) +
                                 " pixels a side)");
    }
    image.format = PNG_FORMAT_RGBA;
    const size_t w = image.width, h = image.height;
    std::vector<engine::Color32> topDown(w * h);
    if (!png_image_finish_read(&image, nullptr, topDown.data(), 0, nullptr)) {
        png_image_free(&image);
        throw std::runtime_error(path + ": damaged PNG (" + image.message + ")");
    }
    PngTexture out{static_cast<int>(w), static_cast<int>(h), std::vector<engine::Color32>(w * h)};
    // Row 0 of the decoded image is the top and lands last: with h = 3, rows 0, 1, 2 go to 2, 1,
    // 0.
    for (size_t row = 0; row < h; ++row)
        std::copy_n(topDown.begin() + static_cast<std::ptrdiff_t>(row * w), w,
                    out.pixels.begin() + static_cast<std::ptrdiff_t>((h - 1 - row) * w));
    return out;
}

}  // namespace keel::pkgtool
