// The request routines of the launcher: each is a frame task that makes one web request, waits
// for it across frames and hands (error text, result) to its callback exactly once. Success is an
// error text that is none or empty; failure the platform's error text with a none result (-1 for
// a size). The routines neither log nor retry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/FrameTask.h"
#include "engine/bundle/BundleCache.h"
#include "engine/package/Hash128.h"

namespace keel::engine {
class Package;
}

namespace keel {

using ErrorText = std::optional<std::string>;

// True for a success: no error text, or an empty one.
inline bool IsNullOrEmpty(const ErrorText& error) {
    return !error || error->empty();
}

class AssetBundleLoader {
public:
    using PackagePtr = std::shared_ptr<engine::Package>;
    using PackageCallback = std::function<void(const ErrorText& error, PackagePtr package)>;
    using SizeCallback = std::function<void(const ErrorText& error, int64_t size)>;
    using TextCallback = std::function<void(const ErrorText& error, std::optional<std::string>)>;
    using BytesCallback =
        std::function<void(const ErrorText& error, std::optional<std::vector<uint8_t>>)>;

    // The package at `url` joined with `assetBundleName`, through the bundle cache under
    // `hash128`; measures the download for the launcher's speed line. `size`, when known (the
    // manifest's), bounds the body: a longer one fails the request.
    static engine::FrameTask LoadAssetBundle(std::string url, std::string assetBundleName,
                                             engine::Hash128 hash128, uint32_t CRC,
                                             PackageCallback callback, int64_t size = 0);
    // The package at `url` joined with `assetBundleName`, without the bundle cache.
    static engine::FrameTask LoadAssetBundle(std::string url, std::string assetBundleName,
                                             uint32_t CRC, PackageCallback callback);
    // The package at `url` itself, through the bundle cache under the given name and hash.
    static engine::FrameTask LoadAssetBundle(std::string url,
                                             engine::CachedPackage cachedAssetBundle, uint32_t CRC,
                                             PackageCallback callback);
    // The "CONTENT-LENGTH" of a HEAD request (0 when it is missing or no number).
    static engine::FrameTask LoadAssetBundleSize(std::string url, SizeCallback callback);
    // The dependency manifest package, named after the last segment of `url`, inside `url`.
    static engine::FrameTask LoadAssetBundleManifest(std::string url, PackageCallback callback);
    static engine::FrameTask LoadTextAsset(std::string url, TextCallback callback);
    static engine::FrameTask LoadByteAsset(std::string url, BytesCallback callback);
};

}  // namespace keel
