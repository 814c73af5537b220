/*
 * Downloads packages, texts and raw bytes as coroutines that run across frames and report through
 * a callback. Each routine holds its request in an OwnedRequest, so finishing, failing or being
 * dropped releases it. The hashed package load polls every frame to publish progress in the static
 * counters of AssetBundleUpdate, while the other loads simply await the request. Package and size
 * callbacks signal success with an empty error string, text and byte callbacks with an empty
 * optional.
 */
#include "launcher/AssetBundleLoader.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

#include "engine/Log.h"
#include "engine/PathSegment.h"
#include "engine/Settings.h"
#include "engine/Time.h"
#include "engine/web/WebRequest.h"
#include "launcher/AssetBundleUpdate.h"

namespace keel {

namespace {

using engine::FrameTask;
using engine::NextFrame;
using engine::WebRequest;

// Owns a request for the life of the routine: a routine that ends, or is dropped with its
// component, releases it.
class OwnedRequest {
public:
    explicit OwnedRequest(std::shared_ptr<WebRequest> r) : request(std::move(r)) {}
    // A request still running is aborted before it is disposed of, which is the case when the
    // routine is dropped halfway.
    ~OwnedRequest() {
        if (!request) return;
        if (!request->isDone()) request->Abort();
        request->Dispose();
    }
    OwnedRequest(const OwnedRequest&) = delete;
    OwnedRequest& operator=(const OwnedRequest&) = delete;
    WebRequest& operator*() const { return *request; }
    WebRequest* operator->() const { return request.get(); }

private:
    std::shared_ptr<WebRequest> request;
};

bool Failed(const WebRequest& request) {
    return request.isNetworkError() || request.isHttpError();
}

// Texts and bytes are held in memory whole: a server whose body never ends must not fill it.
void BoundInMemoryBody(WebRequest& request) {
    // 16 << 20 is 16777216 bytes, or 16 MiB.
    constexpr int64_t kDefault = 16 << 20;
    int64_t bound = engine::Settings::Global().GetInt("launcher.maxTextBytes", kDefault);
    if (bound <= 0) {
        // A bound of nothing would fail every manifest as "too long", far from its cause.
        engine::LogWarning("setting launcher.maxTextBytes: " + std::to_string(bound) +
                           " is no length (1 byte or more); using " + std::to_string(kDefault));
        bound = kDefault;
    }
    request.SetMaxBodyBytes(static_cast<uint64_t>(bound));
}

// The last path segment without its extension.
std::string LastSegmentWithoutExtension(const std::string& url) {
    std::string segment(engine::LastPathSegment(url, true));
    // Only the last extension goes: "ui.main.bundle" becomes "ui.main". A name whose only dot
    // comes first, such as ".cfg", is kept whole rather than emptied.
    const auto dot = segment.find_last_of('.');
    if (dot != std::string::npos && dot > 0) segment.resize(dot);
    return segment;
}

// Waits for an unhashed or cache-identity package request and reports it.
FrameTask FinishPackageRequest(std::shared_ptr<WebRequest> made,
                               AssetBundleLoader::PackageCallback callback) {
    // Nothing is sent until the package cache is ready. The parameters are taken by value so that
    // they live in the coroutine across these frames, when the caller's own variables may be gone.
    while (!engine::BundleCache::ready())
        co_await NextFrame{};
    OwnedRequest request(std::move(made));
    request->Send();
    co_await *request;
    if (Failed(*request)) {
        if (callback) callback(request->error(), nullptr);
    } else if (callback) {
        callback(std::string(), request->package());
    }
}

}  // namespace

// A positive `size` caps the body, while zero or less leaves the cap unset. The progress counters
// are static, so they describe one download at a time, and overlapping calls would overwrite each
// other's figures.
FrameTask AssetBundleLoader::LoadAssetBundle(std::string url, std::string assetBundleName,
                                             engine::Hash128 hash128, uint32_t CRC,
                                             PackageCallback callback, int64_t size) {
    while (!engine::BundleCache::ready())
        co_await NextFrame{};
    OwnedRequest request(WebRequest::GetPackage(url, assetBundleName, hash128, CRC));
    if (size > 0) request->SetMaxBodyBytes(static_cast<uint64_t>(size));
    // Cleared before sending, so the first measurement does not subtract the previous download's
    // total.
    AssetBundleUpdate::downloadSize = 0;
    AssetBundleUpdate::resumedSize = 0;
    request->Send();
    for (;;) {
        // Success is tested before waiting, failure after it. A request that has already failed
        // here therefore spends one more frame before its error is reported.
        if (request->isDone() && !Failed(*request)) {
            // Brings the total up to date with bytes that arrived since the last measurement; the
            // speed keeps its last value.
            const auto received = static_cast<int64_t>(request->downloadedBytes());
            if (received != AssetBundleUpdate::downloadSize) {
                AssetBundleUpdate::downloadSize = received;
            }
            // Other versions are cleared only after success, so a failed download leaves the
            // earlier cached ones in place.
            engine::BundleCache::ClearOtherCachedVersions(assetBundleName, hash128);
            if (callback) callback(std::string(), request->package());
            co_return;
        }
        // Taken just before yielding, so the elapsed time covers one frame. 50000 new bytes in
        // 0.02 s give a speed of 2500000 bytes per second.
        const float start = engine::Time::realtimeSinceStartup();
        co_await NextFrame{};
        if (Failed(*request)) {
            if (callback) callback(request->error(), nullptr);
            co_return;
        }
        const auto received = static_cast<int64_t>(request->downloadedBytes());
        // Stored bytes beyond those this request received: 700 stored and 200 received give 500.
        // The lower bound keeps the figure from going negative when the stored count lags behind.
        AssetBundleUpdate::resumedSize =
            std::max<int64_t>(0, static_cast<int64_t>(request->storedBytes()) - received);
        if (received != AssetBundleUpdate::downloadSize) {
            const float elapsed = engine::Time::realtimeSinceStartup() - start;
            // A frame of no length measures nothing; its bytes count in the next measurement.
            if (elapsed > 0) {
                const float speed =
                    static_cast<float>(received - AssetBundleUpdate::downloadSize) / elapsed;
                AssetBundleUpdate::downloadSpeed = static_cast<int64_t>(speed);
                AssetBundleUpdate::downloadSize = received;
            }
        }
    }
}

// Unlike the hashed load, this one publishes no progress and clears no other cached versions.
FrameTask AssetBundleLoader::LoadAssetBundle(std::string url, std::string assetBundleName,
                                             uint32_t CRC, PackageCallback callback) {
    auto request = WebRequest::GetPackage(url, assetBundleName, CRC);
    co_await FinishPackageRequest(std::move(request), std::move(callback));
}

FrameTask AssetBundleLoader::LoadAssetBundle(std::string url,
                                             engine::CachedPackage cachedAssetBundle, uint32_t CRC,
                                             PackageCallback callback) {
    auto request = WebRequest::GetPackage(url, std::move(cachedAssetBundle), CRC);
    co_await FinishPackageRequest(std::move(request), std::move(callback));
}

// Asks for the headers only, so the size is learnt without fetching the body. The callback gets -1
// when the request fails, and 0 when it succeeds without a usable length.
FrameTask AssetBundleLoader::LoadAssetBundleSize(std::string url, SizeCallback callback) {
    OwnedRequest request(WebRequest::Head(url));
    request->Send();
    co_await *request;
    if (Failed(*request)) {
        if (callback) callback(request->error(), -1);
        co_return;
    }
    int64_t size = 0;
    if (auto header = request->GetResponseHeader("CONTENT-LENGTH")) {
        int64_t parsed = 0;
        const char* first = header->data();
        const char* last = first + header->size();
        auto [end, ec] = std::from_chars(first, last, parsed);
        // The number must fill the whole header value: "123" is taken, while "123abc" leaves the
        // size at 0.
        if (ec == std::errc() && end == last) size = parsed;
    }
    if (callback) callback(std::string(), size);
}

FrameTask AssetBundleLoader::LoadAssetBundleManifest(std::string url, PackageCallback callback) {
    // The name is worked out in its own statement because the next one moves `url` away.
    std::string name = LastSegmentWithoutExtension(url);
    co_await LoadAssetBundle(std::move(url), std::move(name), 0, std::move(callback));
}

// The error is empty on success and the text is empty on failure, so exactly one of the two is
// set.
FrameTask AssetBundleLoader::LoadTextAsset(std::string url, TextCallback callback) {
    OwnedRequest request(WebRequest::Get(url));
    // The bound has to be in place before Send, so that it holds from the first byte of the body.
    BoundInMemoryBody(*request);
    request->Send();
    co_await *request;
    if (Failed(*request)) {
        if (callback) callback(request->error(), std::nullopt);
    } else if (callback) {
        callback(std::nullopt, request->text());
    }
}

// Works as LoadTextAsset does, under the same memory bound, but hands over the body as bytes.
FrameTask AssetBundleLoader::LoadByteAsset(std::string url, BytesCallback callback) {
    OwnedRequest request(WebRequest::Get(url));
    BoundInMemoryBody(*request);
    request->Send();
    co_await *request;
    if (Failed(*request)) {
        if (callback) callback(request->error(), std::nullopt);
    } else if (callback) {
        callback(std::nullopt, request->bytes());
    }
}

}  // namespace keel
