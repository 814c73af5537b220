// A package: a single file of assets addressed by their lower-case full path
// ("prefab_p/canvas"). Opening a package reads its table only; each asset is read and decoded
// when first loaded, then kept until the package is unloaded. The file format is described in
// docs/package-format.md. Main thread only.
//
// Lookups ignore ASCII case and accept either the full path or the last path segment alone
// ("prefab_p/canvas" or "canvas"); the full path wins. A texture's sprites are its sub-assets:
// they share the texture's path.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/package/Asset.h"
#include "engine/package/Hash128.h"

namespace keel::engine {

class Package {
public:
    // One row of the package table.
    struct Entry {
        std::string path;        // lower-case full path; sub-assets repeat their parent's
        std::string objectName;  // the object's own name
        AssetKind kind = AssetKind::Text;
        uint32_t parent = kNoParent;  // index of the main asset of a sub-asset
        uint8_t compression = 0;      // 0 stored, 1 zlib
        uint8_t flags = 0;            // bit 0: texture readable
        uint64_t offset = 0;          // data position in the file
        uint64_t storedSize = 0;      // bytes in the file
        uint64_t size = 0;            // bytes after decompression
        uint32_t crc = 0;             // CRC-32 of the decompressed bytes
        // Content hash of the stored bytes (format version 2; all zero in version 1 files):
        // two entries with the same hash and stored size hold the same bytes.
        Hash128 hash;
    };
    static constexpr uint32_t kNoParent = 0xFFFFFFFFu;

    // Opens a package file and reads its table. Throws IOError (cannot read) or FormatError
    // (not a package, or a damaged table).
    static std::shared_ptr<Package> LoadFromFile(const std::string& path);
    // The same over bytes in memory (tests, fuzzing).
    static std::shared_ptr<Package> LoadFromMemory(std::vector<uint8_t> bytes);
    // Only the table of `bytes` (throws FormatError); no package object.
    static std::vector<Entry> ParseTable(std::span<const uint8_t> bytes, std::string* name,
                                         uint64_t fileSize, uint32_t* formatVersion = nullptr);
    // The header's size: the first bytes of every package file.
    static constexpr size_t kHeaderSize = 40;
    // Where the table of a package file of `fileSize` bytes ends (header and table are the
    // first TableEnd bytes), read from its header. Throws FormatError for a header that is no
    // package's or a table outside the file.
    static uint64_t TableEnd(std::span<const uint8_t> header, uint64_t fileSize);

    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    const std::string& name() const { return packageName; }
    // The file's format version (1 or 2).
    uint32_t formatVersion() const { return version; }
    // The size of the package file (of the bytes, for one in memory).
    uint64_t sizeOnDisk() const { return fileSize; }
    // Paths of the main assets, in package order.
    std::vector<std::string> GetAllAssetNames() const;
    bool Contains(std::string_view name) const;
    const std::vector<Entry>& entries() const { return table; }
    // False after Unload.
    bool isLoaded() const { return loaded; }

    // The first asset at `name` of kind T (a texture's path also finds its sprites); none when
    // absent. Throws FormatError when the stored data is damaged, InvalidOperationError after
    // Unload.
    template <class T>
    std::shared_ptr<T> LoadAsset(std::string_view name) {
        auto asset = Find(name, AssetKindOf<T>::value);
        return asset ? asset->template As<T>() : nullptr;
    }
    // The first asset at `name` of any kind.
    std::shared_ptr<Asset> LoadAsset(std::string_view name) { return Find(name, std::nullopt); }

    // Every asset of kind T (sub-assets included), in package order.
    template <class T>
    std::vector<std::shared_ptr<T>> LoadAllAssets() {
        std::vector<std::shared_ptr<T>> out;
        for (auto& a : All(AssetKindOf<T>::value, std::nullopt))
            out.push_back(a->template As<T>());
        return out;
    }
    std::vector<std::shared_ptr<Asset>> LoadAllAssets() { return All(std::nullopt, std::nullopt); }

    // The asset at `name` and its sub-assets, those of kind T, main asset first.
    template <class T>
    std::vector<std::shared_ptr<T>> LoadAssetWithSubAssets(std::string_view name) {
        std::vector<std::shared_ptr<T>> out;
        for (auto& a : All(AssetKindOf<T>::value, name))
            out.push_back(a->template As<T>());
        return out;
    }
    std::vector<std::shared_ptr<Asset>> LoadAssetWithSubAssets(std::string_view name) {
        return All(std::nullopt, name);
    }

    // The stored bytes of one entry, decompressed and checked against its CRC.
    std::vector<uint8_t> ReadEntryData(size_t index) const;

    // Called once, on the thread that reads, when stored data is found damaged (before the
    // FormatError): the bundle cache drops such an entry so that the next request fetches it.
    void SetOnDamaged(std::function<void()> onDamagedFound) {
        onDamaged = std::move(onDamagedFound);
    }

    // Releases the package (closes its file). With `unloadAllLoadedObjects` the assets already
    // loaded from it are destroyed too; otherwise they stay usable by whoever holds them.
    void Unload(bool unloadAllLoadedObjects);

private:
    Package() = default;
    std::shared_ptr<Asset> Find(std::string_view name, std::optional<AssetKind> kind);
    std::vector<std::shared_ptr<Asset>> All(std::optional<AssetKind> kind,
                                            std::optional<std::string_view> name);
    std::shared_ptr<Asset> Load(size_t index);
    void CheckLoaded() const;
    [[noreturn]] void Damaged(const std::string& what) const;
    // Indices of the entries at `name` (full path first, else by last segment).
    std::vector<size_t> Matches(std::string_view name) const;

    std::string packageName;
    std::string filePath;
    int fd = -1;
    std::vector<uint8_t> memory;  // packages opened from memory
    uint64_t fileSize = 0;
    uint32_t version = 0;
    std::vector<Entry> table;
    std::map<size_t, std::shared_ptr<Asset>> loadedAssets;
    bool loaded = true;
    mutable std::function<void()> onDamaged;
};

}  // namespace keel::engine
