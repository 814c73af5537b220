// Fuzzes the dependency manifest parser and the dependency walk over what it accepts.
#include <cstdint>
#include <exception>
#include <span>

#include "engine/package/DependencyManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        auto m = keel::engine::DependencyManifest::Parse(std::span<const uint8_t>(data, size));
        for (auto& name : m->GetAllAssetBundles())
            m->GetAllDependencies(name);
        m->GetBuildOrder();
        keel::engine::DependencyManifest::Parse(m->Serialize());
    } catch (const std::exception&) {
    }
    return 0;
}
