// Builds a package file (format in docs/package-format.md). The same entries in the same
// order always give the same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/Math.h"
#include "engine/Rect.h"
#include "engine/package/Asset.h"

namespace keel::engine {

class PackageWriter {
public:
    // Throws ArgumentError unless `packageName` is a plain file name.
    explicit PackageWriter(std::string packageName);

    // Each Add returns the new entry's index. Paths are lower-cased; a main-asset path may be
    // used once (ArgumentError otherwise).
    size_t AddText(const std::string& path, std::span<const uint8_t> bytes);
    size_t AddText(const std::string& path, std::string_view text);
    // `json` is checked to be a valid template (FormatError otherwise).
    size_t AddTemplate(const std::string& path, std::string_view json);
    // Pixels are row 0 at the bottom, width * height of them; stored compressed.
    size_t AddTexture(const std::string& path, int width, int height,
                      std::span<const Color32> pixels, bool readable = false);
    // A sprite over the texture at `textureIndex`; it becomes a sub-asset of that texture.
    // `border` (left, bottom, right, top pixels) is what a sliced image keeps at size.
    size_t AddSprite(size_t textureIndex, const std::string& spriteName, const Rect& rect,
                     const Vector2& pivotPixels, const Vector4& border = {});
    // The dependency manifest text (DependencyManifest::Serialize), checked.
    size_t AddManifest(const std::string& path, std::string_view manifestJson);

    const std::string& name() const { return packageName; }
    // The format version written: the current one (2, with each entry's content hash) unless
    // set to 1 for launchers that read only version 1. ArgumentError for another value.
    void SetFormatVersion(uint32_t version);
    std::vector<uint8_t> ToBytes() const;
    // Writes to a temporary file beside `file`, flushes and renames. Throws IOError.
    void Write(const std::string& file) const;

private:
    struct Item {
        std::string path;
        std::string objectName;
        AssetKind kind;
        uint32_t parent;
        uint8_t compression;
        uint8_t flags;
        std::vector<uint8_t> stored;
        uint64_t size;
        uint32_t crc;
    };
    size_t Add(Item item);
    // An asset kept as given (uncompressed).
    size_t AddStored(const std::string& path, std::string objectName, AssetKind kind,
                     std::span<const uint8_t> bytes);

    std::string packageName;
    uint32_t formatVersion;
    std::vector<Item> items;
};

}  // namespace keel::engine
