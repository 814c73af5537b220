// The dependency manifest: which packages each package needs. It is the asset
// "AssetBundleManifest" of the package named after its folder ("AssetBundles").
#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keel::engine {

class DependencyManifest {
public:
    DependencyManifest() = default;

    // Parses the stored JSON form; throws FormatError for bad JSON, a bad package name, a
    // dependency on an unknown package, a package listed twice or a cycle.
    static std::shared_ptr<DependencyManifest> Parse(std::span<const uint8_t> json);
    static std::shared_ptr<DependencyManifest> Parse(std::string_view json);
    // The stored form: {"Packages":[{"Name":..,"Dependencies":[..]},..]}, no white space.
    std::string Serialize() const;

    // Adds a package with its direct dependencies (which may be added later); throws
    // ArgumentError for a bad or repeated name. Call Validate() when done.
    void Add(const std::string& name, std::vector<std::string> directDependencies);
    // Throws FormatError for unknown dependencies or a cycle.
    void Validate() const;

    // Every package, in the order added.
    std::vector<std::string> GetAllAssetBundles() const;
    std::vector<std::string> GetDirectDependencies(const std::string& name) const;
    // Every package `name` needs, directly or indirectly, each after the packages it needs
    // (depth first over the declared order); empty for an unknown name.
    std::vector<std::string> GetAllDependencies(const std::string& name) const;
    // Every package, each after the packages it needs (the build and download order).
    std::vector<std::string> GetBuildOrder() const;

private:
    void Visit(const std::string& name, std::map<std::string, int>& state,
               std::vector<std::string>& out) const;

    std::vector<std::string> order;
    std::map<std::string, std::vector<std::string>> direct;
};

}  // namespace keel::engine
