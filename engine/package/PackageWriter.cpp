/*
 * Collects assets in memory and serialises them into one package: header, table, then stored bytes
 * in the order of adding. Each adding method checks and encodes its input and ends in Add, which
 * appends an item and returns its table position; a sprite names its texture by that index, so the
 * texture must be added first. ToBytes lays out the whole list without changing it, and Write
 * hands the result to the file writer.
 */
#include "engine/package/PackageWriter.h"

#include <zlib.h>

#include "engine/AsciiCase.h"
#include "engine/Errors.h"
#include "engine/FileWrite.h"
#include "engine/package/Crc32.h"
#include "engine/package/DependencyManifest.h"
#include "engine/package/Package.h"
#include "engine/package/PackageName.h"
#include "engine/package/detail/PackageFormat.h"
#include "engine/template/Template.h"

namespace keel::engine {

namespace pf = package_format;

namespace {
std::span<const uint8_t> AsBytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
// compressBound gives the worst-case length, so the buffer cannot be too small; compress2 then
// overwrites `size` with the length used, and the buffer is cut to that.
std::vector<uint8_t> Deflate(std::span<const uint8_t> data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6) != Z_OK)
        throw IOError("cannot compress asset");
    out.resize(size);
    return out;
}
}  // namespace

PackageWriter::PackageWriter(std::string name)
    : packageName(std::move(name)), formatVersion(pf::kVersion) {
    if (!IsValidPackageName(packageName))
        throw ArgumentError("packageName", "\"" + packageName + "\" is not a valid package name");
}

// Every check runs before the append, so a rejected item leaves the list as it was. Lower-casing
// comes first so that "UI/Icon" and "ui/icon" count as the same path.
size_t PackageWriter::Add(Item item) {
    item.path = AsciiLower(item.path);
    if (item.path.empty() || item.path.size() > 4096)
        throw ArgumentError("path", "an asset path must have 1 to 4096 bytes");
    for (unsigned char c : item.path)
        if (c < 0x20 || c == 0x7f) throw ArgumentError("path", "control character in asset path");
    // Sub-assets are exempt because they repeat their texture's path.
    if (item.parent == Package::kNoParent) {
        for (auto& other : items)
            if (other.parent == Package::kNoParent && other.path == item.path)
                throw ArgumentError("path", "asset path used twice: " + item.path);
    }
    items.push_back(std::move(item));
    return items.size() - 1;
}

size_t PackageWriter::AddStored(const std::string& path, std::string objectName, AssetKind kind,
                                std::span<const uint8_t> bytes) {
    return Add({path, std::move(objectName), kind, Package::kNoParent, 0, 0,
                std::vector<uint8_t>(bytes.begin(), bytes.end()), bytes.size(), Crc32(bytes)});
}

size_t PackageWriter::AddText(const std::string& path, std::span<const uint8_t> bytes) {
    return AddStored(path, std::string(pf::LastSegment(AsciiLower(path))), AssetKind::Text, bytes);
}

size_t PackageWriter::AddText(const std::string& path, std::string_view text) {
    return AddText(path, AsBytes(text));
}

// The parse both rejects bad JSON and yields the object name; the text itself is stored unchanged.
size_t PackageWriter::AddTemplate(const std::string& path, std::string_view json) {
    auto parsed = Template::Parse(json);  // throws FormatError
    return AddStored(path, parsed->name(), AssetKind::Template, AsBytes(json));
}

size_t PackageWriter::AddTexture(const std::string& path, int width, int height,
                                 std::span<const Color32> pixels, bool readable) {
    // The sides are widened before multiplying: 65536 * 65536 is 2^32, too large for a 32-bit int.
    // A zero side passes with no pixels.
    if (width < 0 || height < 0 || width > 65536 || height > 65536 ||
        pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        throw ArgumentError("pixels", "a texture needs width * height pixels");
    pf::Writer w;
    w.U32(static_cast<uint32_t>(width));
    w.U32(static_cast<uint32_t>(height));
    for (const Color32& c : pixels) {
        w.U8(c.r);
        w.U8(c.g);
        w.U8(c.b);
        w.U8(c.a);
    }
    // Size and CRC describe the bytes before compression: for a 2 x 2 texture the size is 24, 8
    // for the dimensions and 16 for the pixels.
    return Add({path, std::string(pf::LastSegment(AsciiLower(path))), AssetKind::Texture,
                Package::kNoParent, 1, static_cast<uint8_t>(readable ? pf::kFlagReadable : 0),
                Deflate(w.bytes), w.bytes.size(), Crc32(w.bytes)});
}

size_t PackageWriter::AddSprite(size_t textureIndex, const std::string& spriteName,
                                const Rect& rect, const Vector2& pivot, const Vector4& border) {
    if (textureIndex >= items.size() || items[textureIndex].kind != AssetKind::Texture)
        throw ArgumentError("textureIndex", "a sprite needs a texture entry");
    pf::Writer w;
    w.U32(static_cast<uint32_t>(textureIndex));
    w.F32(rect.x);
    w.F32(rect.y);
    w.F32(rect.width);
    w.F32(rect.height);
    w.F32(pivot.x);
    w.F32(pivot.y);
    // Borders only when there are some: a sprite without keeps the shorter entry.
    if (border.x != 0 || border.y != 0 || border.z != 0 || border.w != 0) {
        w.F32(border.x);
        w.F32(border.y);
        w.F32(border.z);
        w.F32(border.w);
    }
    // Taken before the move below: braced initialisers run left to right, so w.bytes would already
    // be given away when its size was read.
    const uint64_t size = w.bytes.size();
    const uint32_t crc = Crc32(w.bytes);
    return Add({items[textureIndex].path, spriteName, AssetKind::Sprite,
                static_cast<uint32_t>(textureIndex), 0, 0, std::move(w.bytes), size, crc});
}

size_t PackageWriter::AddManifest(const std::string& path, std::string_view json) {
    DependencyManifest::Parse(json);  // throws FormatError
    return AddStored(path, std::string(pf::LastSegment(path)), AssetKind::Manifest, AsBytes(json));
}

// Takes effect only in ToBytes, so it may be called before or after the assets are added.
void PackageWriter::SetFormatVersion(uint32_t version) {
    if (version < pf::kFirstVersion || version > pf::kVersion)
        throw ArgumentError("version", "package format version " + std::to_string(version) +
                                           " is not one this writer knows");
    formatVersion = version;
}

std::vector<uint8_t> PackageWriter::ToBytes() const {
    std::vector<Hash128> hashes;
    // Hashes cover the stored bytes, after any compression, since those are what a delta copies
    // between files. For version 1 the list stays empty and is not read.
    if (formatVersion >= 2) {
        for (auto& item : items)
            hashes.push_back(Hash128::Compute(item.stored));
    }
    // Table size first (it does not depend on the offsets' values), then the layout.
    auto writeTable = [&](uint64_t dataStart) {
        pf::Writer t;
        t.Str(packageName);
        uint64_t offset = dataStart;
        for (size_t i = 0; i < items.size(); ++i) {
            const Item& item = items[i];
            t.Str(item.path);
            t.Str(item.objectName);
            t.U8(static_cast<uint8_t>(item.kind));
            t.U8(item.compression);
            t.U8(item.flags);
            t.U8(0);
            t.U32(item.parent);
            t.U64(offset);
            t.U64(item.stored.size());
            t.U64(item.size);
            t.U32(item.crc);
            if (formatVersion >= 2) t.Raw(hashes[i].bytes.data(), hashes[i].bytes.size());
            offset += item.stored.size();
        }
        return t.bytes;
    };
    // Offsets have a fixed width, so a trial pass from 0 gives the final length. With a 300-byte
    // table the data begins at 40 + 300 = 340, and after 100 stored bytes the next item lies at
    // 440.
    uint64_t tableSize = writeTable(0).size();
    std::vector<uint8_t> table = writeTable(pf::kHeaderSize + tableSize);
    // The header fields must add up to kHeaderSize (8 + 4 + 4 + 8 + 8 + 4 + 4 = 40), because the
    // table position and the data offsets are counted from it.
    pf::Writer out;
    out.Raw(pf::kMagic, 8);
    out.U32(formatVersion);
    out.U32(static_cast<uint32_t>(items.size()));
    out.U64(pf::kHeaderSize);
    out.U64(table.size());
    out.U32(Crc32(table));
    out.U32(0);
    out.Raw(table.data(), table.size());
    // Same order as the table and no padding, or the offsets would point at other bytes.
    for (auto& item : items)
        out.Raw(item.stored.data(), item.stored.size());
    return std::move(out.bytes);
}

void PackageWriter::Write(const std::string& file) const {
    WriteFileAtomically(file, ToBytes());
}

}  // namespace keel::engine
