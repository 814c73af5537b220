#include "engine/package/DependencyManifest.h"

#include <nlohmann/json.hpp>

#include "engine/Errors.h"
#include "engine/detail/JsonDepth.h"
#include "engine/package/PackageName.h"

namespace keel::engine {

using nlohmann::json;

std::shared_ptr<DependencyManifest> DependencyManifest::Parse(std::span<const uint8_t> bytes) {
    return Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::shared_ptr<DependencyManifest> DependencyManifest::Parse(std::string_view text) {
    const json doc = detail::ParseJsonBounded<json>(text, false);
    if (doc.is_discarded() || !doc.is_object())
        throw FormatError("dependency manifest is not a JSON object");
    if (!doc.contains("Packages") || !doc.at("Packages").is_array())
        throw FormatError("dependency manifest has no \"Packages\" list");
    auto manifest = std::make_shared<DependencyManifest>();
    for (const json& item : doc.at("Packages")) {
        if (!item.is_object() || !item.contains("Name") || !item.at("Name").is_string())
            throw FormatError("dependency manifest entry has no \"Name\" text");
        std::vector<std::string> deps;
        if (item.contains("Dependencies")) {
            const json& list = item.at("Dependencies");
            if (!list.is_array()) throw FormatError("\"Dependencies\" is not a list");
            for (const json& dep : list) {
                if (!dep.is_string()) throw FormatError("a dependency is not a text");
                deps.push_back(dep.get<std::string>());
            }
        }
        // Add reports a bad or repeated name as ArgumentError; here the name came from the parsed
        // text, so it is turned into the FormatError that Parse promises.
        try {
            manifest->Add(item.at("Name").get<std::string>(), std::move(deps));
        } catch (const ArgumentError& e) {
            throw FormatError(std::string("dependency manifest: ") + e.what());
        }
    }
    // Runs after the loop because an entry may name a package listed further down.
    manifest->Validate();
    return manifest;
}

std::string DependencyManifest::Serialize() const {
    // Built by hand to keep "Name" before "Dependencies" (nlohmann's object sorts keys).
    std::string out = "{\"Packages\":[";
    // dump() quotes and escapes each name. Package a needing b gives
    // {"Name":"a","Dependencies":["b"]}, and an empty list is written as [].
    for (size_t i = 0; i < order.size(); ++i) {
        if (i) out += ',';
        out += "{\"Name\":" + json(order[i]).dump() +
               ",\"Dependencies\":" + json(direct.at(order[i])).dump() + "}";
    }
    return out + "]}";
}

void DependencyManifest::Add(const std::string& name, std::vector<std::string> deps) {
    if (!IsValidPackageName(name))
        throw ArgumentError("name", "\"" + name + "\" is not a valid package name");
    if (direct.count(name)) throw ArgumentError("name", "package " + name + " is listed twice");
    for (auto& d : deps)
        if (!IsValidPackageName(d))
            throw ArgumentError("directDependencies", "\"" + d + "\" is not a valid package name");
    order.push_back(name);
    direct[name] = std::move(deps);
}

void DependencyManifest::Validate() const {
    for (auto& [name, deps] : direct)
        for (auto& d : deps)
            if (!direct.count(d))
                throw FormatError("package " + name + " depends on unknown package " + d);
    // Only the exception for a cycle matters here, so the collected order is dropped. Sharing the
    // states keeps later roots from walking finished packages again.
    std::map<std::string, int> state;
    std::vector<std::string> sink;
    for (auto& name : order)
        Visit(name, state, sink);
}

// Appends a package once its dependencies are done. If a needs [b, c] and b needs [c], the result
// is c, b, a: when a reaches c again it is already done and is skipped. The name must be a key of
// the map, since the first frame dereferences the lookup.
void DependencyManifest::Visit(const std::string& name, std::map<std::string, int>& state,
                               std::vector<std::string>& out) const {
    // Iterative depth-first walk (a deep chain from the network must not exhaust the stack).
    // state: 1 = on the current path, 2 = done.
    struct Frame {
        const std::string* name;
        size_t next;
    };
    if (state[name] == 2) return;
    std::vector<Frame> stack{{&direct.find(name)->first, 0}};
    state[name] = 1;
    while (!stack.empty()) {
        // This reference dies when push_back grows the stack, so the position is advanced before
        // the push and the frame is not touched after it.
        Frame& f = stack.back();
        auto it = direct.find(*f.name);
        if (it == direct.end() || f.next >= it->second.size()) {
            state[*f.name] = 2;
            out.push_back(*f.name);
            stack.pop_back();
            continue;
        }
        const std::string& dep = it->second[f.next++];
        auto known = direct.find(dep);
        if (known == direct.end()) continue;  // unknown names are reported by Validate
        int& s = state[dep];
        if (s == 1) throw FormatError("dependency cycle through package " + dep);
        if (s == 2) continue;
        s = 1;
        stack.push_back({&known->first, 0});
    }
}

std::vector<std::string> DependencyManifest::GetAllAssetBundles() const {
    return order;
}

// An unknown name and a package without dependencies both give an empty list.
std::vector<std::string> DependencyManifest::GetDirectDependencies(const std::string& name) const {
    auto it = direct.find(name);
    return it == direct.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::string> DependencyManifest::GetAllDependencies(const std::string& name) const {
    if (!direct.count(name)) return {};
    std::map<std::string, int> state;
    std::vector<std::string> out;
    Visit(name, state, out);
    out.pop_back();  // the package itself comes last
    return out;
}

// One state map serves all roots, so a package appears once. With app added before core and
// needing it, the result is core, app; the later visit to core returns at once.
std::vector<std::string> DependencyManifest::GetBuildOrder() const {
    std::map<std::string, int> state;
    std::vector<std::string> out;
    for (auto& name : order)
        Visit(name, state, out);
    return out;
}

}  // namespace keel::engine
