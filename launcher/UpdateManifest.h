// The update manifest: "Version" and the packages ("Items") in loading order. The same format is
// used by the update server, the packaged assets and the cache record (the preferences "Version").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/package/Hash128.h"

namespace keel {

struct UpdateItem {
    std::string Name;
    std::string Hash;  // 32 hexadecimal digits
    uint32_t CRC = 0;  // 0: no check
    int64_t Size = 0;

    // `Hash` as a 128-bit value (all zero when it is empty).
    engine::Hash128 GetHash() const;
};

// Package name -> item, in file order; setting an existing name keeps its place.
class UpdateItemMap {
public:
    void Set(const std::string& name, UpdateItem item);
    const UpdateItem* Find(const std::string& name) const;
    bool Contains(const std::string& name) const { return Find(name) != nullptr; }
    size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }

    struct Entry {
        std::string key;
        UpdateItem item;
    };
    std::vector<Entry>::const_iterator begin() const { return entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries.end(); }

private:
    std::vector<Entry> entries;
    std::unordered_map<std::string, size_t> index;
};

struct UpdateManifest {
    int32_t Version = 0;
    // None when the text had no "Items".
    std::optional<UpdateItemMap> Items;

    // Reads the manifest format: key names match without regard to case, unknown keys are
    // ignored, missing ones stay 0 or none. Throws engine::FormatError when the text is no such
    // manifest, including a package name that is not a plain file name (it would otherwise reach
    // file paths and URLs).
    static UpdateManifest Parse(std::string_view text);
    // Writes the manifest format: no white space, keys in the order Version, Items; Name, Hash,
    // CRC, Size.
    std::string ToJson() const;
};

}  // namespace keel
