/*
 * Converts between Pixels and PNG data with libpng's simplified API, in both directions as tightly
 * packed 8-bit RGBA. Failures are thrown with the message libpng left in its image struct.
 */
#include "display/PngFile.h"

#include <png.h>

#include <span>
#include <stdexcept>

#include "engine/FileWrite.h"

namespace keel::display {

std::vector<uint8_t> EncodePng(const Pixels& pixels) {
    // The exact size matters because libpng is given only a pointer and reads width * height * 4
    // bytes from it: 24 for a 2x3 picture.
    if (pixels.width <= 0 || pixels.height <= 0 ||
        pixels.rgba.size() !=
            static_cast<size_t>(pixels.width) * static_cast<size_t>(pixels.height) * 4)
        throw std::runtime_error("a PNG needs a width, a height and their pixels");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(pixels.width);
    image.height = static_cast<png_uint_32>(pixels.height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // Without a buffer this call only works out the size needed; the second call writes the bytes
    // and sets `size` to what it wrote.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.rgba.data(), 0, nullptr))
        throw std::runtime_error(std::string("cannot encode a PNG: ") + image.message);
    std::vector<uint8_t> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.rgba.data(), 0, nullptr))
        throw std::runtime_error(std::string("cannot encode a PNG: ") + image.message);
    bytes.resize(size);
    return bytes;
}

void WritePng(const std::string& path, const Pixels& pixels) {
    // Encoding comes first, so pixels that cannot be encoded throw before the file is touched.
    const std::vector<uint8_t> bytes = EncodePng(pixels);
    engine::WriteFileAtomically(path, std::span<const uint8_t>(bytes));
}

Pixels ReadPng(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        throw std::runtime_error(path + ": " + image.message);
    // Set before the size is computed: PNG_IMAGE_SIZE depends on the format, and libpng converts
    // other kinds of PNG to it.
    image.format = PNG_FORMAT_RGBA;
    Pixels out;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        throw std::runtime_error(path + ": " + image.message);
    }
    return out;
}

}  // namespace keel::display
