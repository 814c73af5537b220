// The update manifest reader on any text (manifests arrive from the network and from the
// preferences). It must never crash; a manifest it accepts names only plain package names and
// writes back to a text that reads as the same manifest.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/Errors.h"
#include "engine/bundle/BundleCache.h"
#include "engine/package/PackageName.h"
#include "launcher/UpdateManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    keel::UpdateManifest manifest;
    try {
        manifest = keel::UpdateManifest::Parse(text);
    } catch (const keel::engine::FormatError&) {
        return 0;
    }
    if (manifest.Items) {
        for (const auto& entry : *manifest.Items) {
            if (!keel::engine::IsValidPackageName(entry.key) ||
                !keel::engine::IsValidPackageName(entry.item.Name)) {
                std::abort();
            }
        }
    }
    const std::string written = manifest.ToJson();
    if (keel::UpdateManifest::Parse(written).ToJson() != written) std::abort();
    return 0;
}
