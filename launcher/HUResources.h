// The resource registry: every loaded package under its own name. Assets are loaded by paths
// whose first segment names the package (*package*/*asset*). Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/AsciiCase.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/package/Asset.h"
#include "engine/package/Package.h"

namespace keel {

class HUResources {
public:
    using PackagePtr = std::shared_ptr<engine::Package>;

    static const std::string PackageSuffix;  // "_p"

    // The packaged-asset folder joined with "AssetBundles".
    static std::string AssetBundleFolder();

    // Registers the package under its name, replacing (not unloading) an entry of that name.
    // Throws engine::ArgumentError("assetBundle") for no package.
    static void AddAssetBundle(const PackagePtr& assetBundle);
    // AddAssetBundle for each, in order; throws engine::ArgumentError("assetBundles") for none.
    static void AddRangeAssetBundle(const std::vector<PackagePtr>* assetBundles);
    static void AddRangeAssetBundle(const std::vector<PackagePtr>& assetBundles) {
        AddRangeAssetBundle(&assetBundles);
    }
    // The registered packages, in the registry's order.
    static std::vector<PackagePtr> Backup();
    static void RemoveAssetBundle(const std::string& name, bool isUnload);
    static void RemoveAllAssetBundle(bool isUnload);
    // Exact, case-sensitive.
    static bool Contains(const std::string& name);

    // One asset at the path, or none.
    template <class T>
    static std::shared_ptr<T> Load(const std::string& path) {
        auto package = ParsePath(path);
        if (!package) {
            engine::LogError("Load " + path + " Failed");
            return nullptr;
        }
        return Guarded(path, [&] { return package->LoadAsset<T>(engine::AsciiLower(path)); });
    }
    static std::shared_ptr<engine::Asset> Load(const std::string& path);

    // Every asset whose address is longer than the path and contains it; none when the package
    // is not registered.
    template <class T>
    static std::optional<std::vector<std::shared_ptr<T>>> LoadAll(const std::string& path) {
        auto package = ParsePath(path);
        if (!package) return std::nullopt;
        std::vector<std::shared_ptr<T>> found;
        for (const auto& name : NamesContaining(*package, engine::AsciiLower(path))) {
            if (auto asset = Load<T>(name)) found.push_back(std::move(asset));
        }
        return found;
    }
    static std::optional<std::vector<std::shared_ptr<engine::Asset>>> LoadAll(
        const std::string& path);

    // All assets of the package registered under exactly `assetBundleName`, or none.
    template <class T>
    static std::optional<std::vector<std::shared_ptr<T>>> LoadAllAssets(
        const std::string& assetBundleName) {
        auto package = Find(assetBundleName);
        if (!package) return std::nullopt;
        return Guarded(assetBundleName, [&] {
            return std::optional<std::vector<std::shared_ptr<T>>>(package->LoadAllAssets<T>());
        });
    }
    static std::optional<std::vector<std::shared_ptr<engine::Asset>>> LoadAllAssets(
        const std::string& assetBundleName);

    // The asset at the path with its sub-assets, or none when the package is not registered.
    template <class T>
    static std::optional<std::vector<std::shared_ptr<T>>> LoadAssetWithSubAssets(
        const std::string& path) {
        auto package = ParsePath(path);
        if (!package) return std::nullopt;
        return Guarded(path, [&] {
            return std::optional<std::vector<std::shared_ptr<T>>>(
                package->LoadAssetWithSubAssets<T>(path));
        });
    }
    static std::optional<std::vector<std::shared_ptr<engine::Asset>>> LoadAssetWithSubAssets(
        const std::string& path);

private:
    friend class HUResourcesInspector;  // tests

    // The first path segment ("\" read as "/"), lower-cased.
    static std::string GetPackageName(const std::string& path);
    // The registered package for the path, or none (logged unless the segment is empty).
    static PackagePtr ParsePath(const std::string& path);

    static PackagePtr Find(const std::string& name);
    static std::vector<std::string> NamesContaining(const engine::Package& package,
                                                    const std::string& lowerPath);
    // A damaged or unloaded package fails a load with an exception; a lookup reports none.
    template <class F>
    static auto Guarded(const std::string& what, F&& load) -> decltype(load()) {
        try {
            return load();
        } catch (const engine::Error& e) {
            engine::LogError("Load " + what + " Failed: " + e.what());
            return {};
        }
    }
};

}  // namespace keel
