// The update pipeline's requests to the update server: mirrors, the signed remote manifest and
// the asset-level (delta) update of a package. The rest of AssetBundleUpdate is in
// AssetBundleUpdate.cpp.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "engine/DiskFull.h"
#include "engine/Errors.h"
#include "engine/Hex.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/Time.h"
#include "engine/web/WebRequest.h"
#include "launcher/AssetBundleUpdate.h"
#include "launcher/DeltaDownload.h"
#include "launcher/HUResources.h"
#include "launcher/ManifestSignature.h"
#include "util/Format.h"

// As in AssetBundleUpdate.cpp: a call that takes a lambda is made into a named task first and
// then awaited (g++ 12 destroys a lambda written inside a co_await expression twice).

namespace keel {

namespace {

using engine::FrameTask;
using engine::WebRequest;

constexpr uint64_t kMaxSignatureBytes = 16 << 10;

// An answer held in memory, with its status, so that a missing file (the signature of an
// unsigned manifest) is told from a failing server.
struct TextReply {
    ErrorText error;
    long status = 0;
    std::optional<std::string> text;
};

FrameTask FetchText(std::string url, uint64_t maxBytes, TextReply& reply) {
    auto request = WebRequest::Get(std::move(url));
    request->SetMaxBodyBytes(maxBytes);
    request->Send();
    struct Release {
        std::shared_ptr<WebRequest> r;
        ~Release() {
            if (!r->isDone()) r->Abort();
            r->Dispose();
        }
    } release{request};
    co_await *request;
    reply = TextReply{};
    reply.status = request->responseCode();
    if (request->isNetworkError() || request->isHttpError()) {
        reply.error = request->error();
    } else {
        reply.text = request->text();
    }
}

uint64_t MaxTextBytes() {
    return static_cast<uint64_t>(
        std::max<int64_t>(engine::Settings::Global().GetInt("launcher.maxTextBytes", 16 << 20), 1));
}

// The manifest and its signature from one mirror: a pair from one release. `signature` is none
// when the server has none (404, 410).
FrameTask FetchSignedPair(std::string url, std::optional<std::string>& manifest,
                          std::optional<std::string>& signature, ErrorText& error) {
    TextReply reply;
    FrameTask first = FetchText(url, MaxTextBytes(), reply);
    co_await std::move(first);
    if (reply.error) {
        error = reply.error;
        co_return;
    }
    manifest = std::move(reply.text);
    FrameTask second = FetchText(url + ".sig", kMaxSignatureBytes, reply);
    co_await std::move(second);
    if (reply.error && reply.status != 404 && reply.status != 410) {
        error = reply.error;
        co_return;
    }
    signature = std::move(reply.text);
    error = std::string();
}

// One mirror's pair, checked: a pair that is refused is that mirror's failure (one that lags
// behind serves an older release), so the next mirror is asked; `refused` keeps why.
FrameTask FetchCheckedPair(std::string url, std::optional<std::string>& manifest,
                           std::optional<std::string>& signature,
                           std::function<std::optional<std::string>()> check,
                           std::optional<std::string>& refused, ErrorText& error) {
    FrameTask pair = FetchSignedPair(std::move(url), manifest, signature, error);
    co_await std::move(pair);
    if (!IsNullOrEmpty(error)) co_return;
    refused = check();
    if (refused) error = *refused;
}

// Every mirror failed, and one of them served a pair that was refused: that is the answer (the
// update stops), not a network failure to retry.
FrameTask UnlessRefused(FrameTask overMirrors, const std::optional<std::string>& refused,
                        ErrorText& error) {
    co_await std::move(overMirrors);
    if (refused) error = std::string();
}

}  // namespace

void AssetBundleUpdate::SetMirrors(const std::vector<std::string>& remoteAddresses) {
    mirrorAddresses.clear();
    currentMirror = 0;
    for (const auto& address : remoteAddresses)
        mirrorAddresses.push_back(Format("{0}/{1}", "http://" + address, "Android"));
    if (!remoteAddresses.empty()) SetRemoteAddress(remoteAddresses.front());
}

std::string AssetBundleUpdate::MirrorUrl(const std::string& url, size_t index) const {
    if (index == 0 || index >= mirrorAddresses.size()) return url;
    const std::string& first = RemoteAssetAddress;
    if (!url.starts_with(first)) return url;
    return mirrorAddresses[index] + url.substr(first.size());
}

FrameTask AssetBundleUpdate::OverMirrors(std::string url, MirrorAttempt attempt, ErrorText& error) {
    const std::string& first = RemoteAssetAddress;
    const bool remote =
        url.size() > first.size() && url.starts_with(first) && url[first.size()] == '/';
    const size_t count = remote ? std::max<size_t>(1, mirrorAddresses.size()) : 1;
    std::string failures;
    for (size_t k = 0; k < count; ++k) {
        const size_t mirror = count == 1 ? 0 : (currentMirror + k) % count;
        error.reset();
        FrameTask once = attempt(MirrorUrl(url, mirror), error);
        co_await std::move(once);
        // A full disk is no mirror's fault: another one would not make room.
        if (IsNullOrEmpty(error) || count == 1 || engine::IsDiskFullText(*error)) {
            if (IsNullOrEmpty(error) && count > 1 && mirror != currentMirror) {
                engine::LogInfo("update mirror " + mirrorAddresses[mirror] +
                                " answers; later "
                                "requests start there");
                currentMirror = mirror;
            }
            co_return;
        }
        engine::LogWarning("update mirror " + mirrorAddresses[mirror] + ": " + *error +
                           (k + 1 < count ? "; trying the next mirror" : ""));
        failures += (failures.empty() ? "" : "; ") + mirrorAddresses[mirror] + ": " + *error;
    }
    error = "every update mirror failed: " + failures;
}

FrameTask AssetBundleUpdate::FetchAt(std::string base, const UpdateItem& item, ErrorText& error,
                                     PackagePtr& package, int64_t& fetchedBytes) {
    fetchedBytes = std::max<int64_t>(0, item.Size);
    const auto source = DeltaAllowed(item.Name) && DeltaDownload::Enabled()
                            ? DeltaDownload::FindSource(item, HUResources::AssetBundleFolder())
                            : std::nullopt;
    if (source) {
        DeltaOutcome outcome;
        // What remains to download shrinks by what the unchanged assets save, as soon as that
        // is known, and grows back when the delta is not used after all.
        int64_t saved = 0;
        std::function<void(int64_t)> planned = [this, &saved, &item](int64_t bytes) {
            saved = std::max<int64_t>(0, std::max<int64_t>(0, item.Size) - bytes);
            downloadTotal = std::max<int64_t>(0, downloadTotal - saved);
        };
        FrameTask delta = DeltaDownload::Run(WebRequest::JoinLocation(base, item.Name), item,
                                             *source, outcome, planned);
        co_await std::move(delta);
        if (!outcome.stored) downloadTotal = AddSaturated(downloadTotal, saved);
        if (outcome.stored) {
            fetchedBytes = outcome.plannedBytes;
            engine::LogInfo(Format("delta update of {0}: {1} of {2} bytes fetched", item.Name,
                                   outcome.plannedBytes, item.Size));
        } else {
            // A network failure may be the mirror's; anything else would happen again.
            if (!outcome.networkError) deltaRefused.insert(item.Name);
            engine::LogInfo("delta update of " + item.Name + " not used (" + outcome.why +
                            "): the whole package is downloaded");
        }
    }
    // The whole package; after a delta it is already in the bundle cache and answered there.
    FrameTask request = AssetBundleLoader::LoadAssetBundle(
        std::move(base), item.Name, item.GetHash(), item.CRC,
        [&](const ErrorText& e, PackagePtr p) {
            error = e;
            package = std::move(p);
        },
        item.Size);
    co_await std::move(request);
}

FrameTask AssetBundleUpdate::LoadRemoteConfig(ExceptionCallback onException,
                                              std::optional<Manifest>& remote,
                                              std::string& refusal) {
    const std::string keyText = engine::Settings::Global().GetString("launcher.manifestPublicKey");
    if (keyText.empty()) {
        engine::LogWarning(
            "update manifests are not verified: the setting launcher.manifestPublicKey is not set");
        std::function<void(Manifest)> keep = [&remote](Manifest m) { remote = std::move(m); };
        co_await LoadConfig(RemoteAssetBundleConfig, onException, keep);
        co_return;
    }
    const auto key = engine::ParseHex(keyText);
    if (!key || key->size() != 32) {
        refusal =
            "the setting launcher.manifestPublicKey is not 64 hex digits: no manifest is "
            "accepted";
        co_return;
    }
    const ManifestSequenceRecord record;
    // A release may switch between the two requests of a pair: a refused pair is fetched once
    // more before it counts.
    for (int pass = 0; pass < 2; ++pass) {
        std::optional<std::string> text;
        std::optional<std::string> signature;
        std::optional<std::string> refused;
        const auto highest = record.Read();
        int64_t sequence = 0;
        std::function<std::optional<std::string>()> check = [&] {
            return CheckManifestSignature(text.value_or(""), signature, *key,
                                          engine::Time::WallNow(), highest, &sequence);
        };
        FrameTask steps = Repeat(
            [&](ErrorText& error) {
                refused.reset();
                return UnlessRefused(OverMirrors(
                                         RemoteAssetBundleConfig,
                                         [&](std::string url, ErrorText& e) {
                                             return FetchCheckedPair(std::move(url), text,
                                                                     signature, check, refused, e);
                                         },
                                         error),
                                     refused, error);
            },
            onException);
        co_await std::move(steps);
        if (refused) {
            refusal = "the remote manifest is refused: " + *refused;
            continue;
        }
        refusal.clear();
        try {
            remote = Manifest::Parse(*text);
        } catch (const engine::FormatError& e) {
            engine::LogError(*text);
            engine::LogError(RemoteAssetBundleConfig + ": " + e.what());
            co_return;
        }
        if (!highest || sequence > *highest) {
            try {
                record.Write(sequence);
            } catch (const std::exception& e) {
                // This run still holds to it; the next one may accept an older manifest again.
                engine::LogError(std::string("cannot record the manifest's sequence: ") + e.what());
            }
        }
        co_return;
    }
}

}  // namespace keel
