/*
 * Holds the process-wide table of loaded packages and answers asset loads from it. A load by path
 * goes through ParsePath, which turns the first segment into a package name and looks it up; the
 * package then does the load inside Guarded, which turns an engine::Error into an empty result.
 * The entries and their index have to change together: each index value is the position of that
 * name's entry, so adding, removing and clearing touch both.
 */
#include "launcher/HUResources.h"

#include <unordered_map>

#include "engine/Application.h"
#include "engine/AsciiCase.h"
#include "engine/Errors.h"

namespace keel {

namespace {

// Insertion order, as the registry reports it; a replaced entry keeps its place. The index finds
// a name without a walk through every entry (a launch registers each of its packages twice).
struct Registry {
    std::vector<std::pair<std::string, HUResources::PackagePtr>> entries;
    std::unordered_map<std::string, size_t> index;  // name -> position in entries
};

Registry& mAssetBundles() {
    static Registry registry;
    return registry;
}

// "a" with "b" and "a/" with "b" both give "a/b"; an empty base returns the name alone, so no
// leading slash appears.
std::string PathJoin(const std::string& base, const std::string& name) {
    if (base.empty()) return name;
    if (base.back() == '/' || base.back() == '\\') return base + name;
    return base + "/" + name;
}

}  // namespace

const std::string HUResources::PackageSuffix = "_p";

std::string HUResources::AssetBundleFolder() {
    return PathJoin(engine::Application::streamingAssetsPath(), "AssetBundles");
}

void HUResources::AddAssetBundle(const PackagePtr& assetBundle) {
    if (!assetBundle) throw engine::ArgumentError("assetBundle");
    engine::LogInfo("cached assetBundle -> " + assetBundle->name());
    Registry& registry = mAssetBundles();
    // The current size is the position a new entry is about to take. For a known name try_emplace
    // ignores it and returns the stored position, whose package is then swapped without touching
    // the index.
    const auto [at, added] =
        registry.index.try_emplace(assetBundle->name(), registry.entries.size());
    if (!added) {
        registry.entries[at->second].second = assetBundle;
        return;
    }
    registry.entries.emplace_back(assetBundle->name(), assetBundle);
}

// An empty pointer in the list throws at its turn, and the packages before it stay registered.
void HUResources::AddRangeAssetBundle(const std::vector<PackagePtr>* assetBundles) {
    if (!assetBundles) throw engine::ArgumentError("assetBundles");
    for (const auto& package : *assetBundles)
        AddAssetBundle(package);
}

// The copied pointers share ownership, so the packages outlive their removal from the registry for
// as long as the caller keeps the list.
std::vector<HUResources::PackagePtr> HUResources::Backup() {
    std::vector<PackagePtr> all;
    for (const auto& entry : mAssetBundles().entries)
        all.push_back(entry.second);
    return all;
}

void HUResources::RemoveAssetBundle(const std::string& name, bool isUnload) {
    Registry& registry = mAssetBundles();
    const auto found = registry.index.find(name);
    if (found == registry.index.end()) return;
    const size_t at = found->second;
    // Moved out before the erase, so the package is still alive for Unload even when the registry
    // held the last reference.
    PackagePtr package = std::move(registry.entries[at].second);
    registry.entries.erase(registry.entries.begin() + static_cast<std::ptrdiff_t>(at));
    registry.index.erase(found);
    // Entries behind the gap moved down by one: after removing position 1 of four, positions 2 and
    // 3 become 1 and 2, while 0 stays.
    for (auto& [key, position] : registry.index)
        if (position > at) --position;
    package->Unload(isUnload);
}

void HUResources::RemoveAllAssetBundle(bool isUnload) {
    Registry& registry = mAssetBundles();
    for (auto& entry : registry.entries)
        entry.second->Unload(isUnload);
    registry.entries.clear();
    registry.index.clear();
}

bool HUResources::Contains(const std::string& name) {
    return Find(name) != nullptr;
}

HUResources::PackagePtr HUResources::Find(const std::string& name) {
    const Registry& registry = mAssetBundles();
    const auto found = registry.index.find(name);
    return found == registry.index.end() ? nullptr : registry.entries[found->second].second;
}

// "Prefab_P/Canvas" gives "prefab_p"; a path without a separator is taken whole, and one that
// starts with a separator gives an empty name. As Find is case-sensitive, paths reach only
// packages registered in lower case.
std::string HUResources::GetPackageName(const std::string& path) {
    std::string first;
    for (char c : path) {
        if (c == '/' || c == '\\') break;
        first.push_back(c);
    }
    return engine::AsciiLower(std::move(first));
}

HUResources::PackagePtr HUResources::ParsePath(const std::string& path) {
    const std::string name = GetPackageName(path);
    if (name.empty()) return nullptr;
    if (auto package = Find(name)) return package;
    engine::LogError(name + " Package Not Found(" + path + ")");
    return nullptr;
}

std::vector<std::string> HUResources::NamesContaining(const engine::Package& package,
                                                      const std::string& lowerPath) {
    std::vector<std::string> taken;
    for (const auto& assetName : package.GetAllAssetNames()) {
        const std::string n = engine::AsciiLower(assetName);
        // The match may start anywhere in the address. For "ui_p/icon", "ui_p/icons/a" is taken,
        // but "ui_p/icon" itself is not.
        if (n.size() > lowerPath.size() && n.find(lowerPath) != std::string::npos) {
            taken.push_back(n);
        }
    }
    return taken;
}

std::shared_ptr<engine::Asset> HUResources::Load(const std::string& path) {
    auto package = ParsePath(path);
    if (!package) {
        engine::LogError("Load " + path + " Failed");
        return nullptr;
    }
    return Guarded(path, [&] { return package->LoadAsset(engine::AsciiLower(path)); });
}

std::optional<std::vector<std::shared_ptr<engine::Asset>>> HUResources::LoadAll(
    const std::string& path) {
    auto package = ParsePath(path);
    if (!package) return std::nullopt;
    std::vector<std::shared_ptr<engine::Asset>> found;
    for (const auto& name : NamesContaining(*package, engine::AsciiLower(path))) {
        // Load parses the package out of the name again and returns null on failure, so failed
        // assets are left out. An empty list therefore means nothing matched or loaded, as opposed
        // to nullopt for an unknown package.
        if (auto asset = Load(name)) found.push_back(std::move(asset));
    }
    return found;
}

std::optional<std::vector<std::shared_ptr<engine::Asset>>> HUResources::LoadAllAssets(
    const std::string& assetBundleName) {
    // The argument is a package name, not a path: it is neither cut nor lower-cased, and a miss is
    // not logged.
    auto package = Find(assetBundleName);
    if (!package) return std::nullopt;
    return Guarded(assetBundleName, [&] {
        // The optional is spelled out because Guarded returns {} of the lambda's type on failure;
        // with a plain vector, a failed load would look like an empty package.
        return std::optional<std::vector<std::shared_ptr<engine::Asset>>>(package->LoadAllAssets());
    });
}

std::optional<std::vector<std::shared_ptr<engine::Asset>>> HUResources::LoadAssetWithSubAssets(
    const std::string& path) {
    auto package = ParsePath(path);
    if (!package) return std::nullopt;
    return Guarded(path, [&] {
        return std::optional<std::vector<std::shared_ptr<engine::Asset>>>(
            package->LoadAssetWithSubAssets(path));
    });
}

}  // namespace keel
