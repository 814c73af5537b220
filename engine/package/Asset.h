// The assets a package holds, and `Asset`, the most general loaded asset (any kind).
//
// Kinds: raw text assets (bytes), templates (scene-object trees), textures, sprites and the
// dependency manifest. Text assets and templates are engine objects: unloading their package
// with `Unload(true)` destroys them, after which they test as not alive and hold no data.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Object.h"

namespace keel::engine {

class Template;
class Texture;
class Sprite;
class DependencyManifest;

enum class AssetKind : uint8_t {
    Text = 1,      // raw bytes ("text asset")
    Template = 2,  // a scene-object tree (JSON)
    Texture = 3,   // RGBA pixels
    Sprite = 4,    // a rect of a texture
    Manifest = 5,  // the dependency manifest
};
// "Text", "Template", "Texture", "Sprite", "Manifest"; "Unknown" for other values.
const char* AssetKindName(AssetKind kind);

// Raw bytes of a text asset: module images, signatures, text files.
class TextAsset final : public Object {
public:
    TextAsset(std::string name, std::vector<uint8_t> bytes)
        : assetName(std::move(name)), data(std::move(bytes)) {}

    const std::string& name() const { return assetName; }
    const std::vector<uint8_t>& bytes() const { return data; }
    std::string text() const { return std::string(data.begin(), data.end()); }
    // Frees the bytes and marks the asset destroyed.
    void Destroy() {
        MarkDead();
        std::vector<uint8_t>().swap(data);
    }

private:
    std::string assetName;
    std::vector<uint8_t> data;
};

template <class T>
struct AssetKindOf;
template <>
struct AssetKindOf<TextAsset> {
    static constexpr AssetKind value = AssetKind::Text;
};
template <>
struct AssetKindOf<Template> {
    static constexpr AssetKind value = AssetKind::Template;
};
template <>
struct AssetKindOf<Texture> {
    static constexpr AssetKind value = AssetKind::Texture;
};
template <>
struct AssetKindOf<Sprite> {
    static constexpr AssetKind value = AssetKind::Sprite;
};
template <>
struct AssetKindOf<DependencyManifest> {
    static constexpr AssetKind value = AssetKind::Manifest;
};

// One loaded asset of any kind: what the untyped loads return.
class Asset {
public:
    Asset(AssetKind kind, std::string path, std::string objectName, std::shared_ptr<void> value)
        : assetKind(kind),
          assetPath(std::move(path)),
          name_(std::move(objectName)),
          object(std::move(value)) {}

    AssetKind kind() const { return assetKind; }
    // The asset's address in its package ("prefab_p/canvas"); sub-assets share their parent's.
    const std::string& path() const { return assetPath; }
    // The object's own name (a sprite's name, a template's root name).
    const std::string& name() const { return name_; }

    template <class T>
    bool Is() const {
        return assetKind == AssetKindOf<T>::value;
    }
    // The asset as T, sharing ownership; none when it is of another kind.
    template <class T>
    std::shared_ptr<T> As() const {
        if (!Is<T>()) return nullptr;
        return std::static_pointer_cast<T>(object);
    }

private:
    AssetKind assetKind;
    std::string assetPath;
    std::string name_;
    std::shared_ptr<void> object;
};

}  // namespace keel::engine
