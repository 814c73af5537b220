// The update pipeline: decides from the remote manifest, the packaged (local) manifest and the
// cache record where every package comes from (bundle cache, packaged assets or update server),
// loads them one after another into the registry, remembers the manifest it last loaded
// completely, and reports progress, completion and failures through three callbacks. Every
// reported failure waits for TryContinue (the launcher's dialog) and retries, without limit.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/FrameTask.h"
#include "launcher/AssetBundleLoader.h"
#include "launcher/DownloadAhead.h"
#include "launcher/FixedLoading.h"
#include "launcher/LoadingItem.h"
#include "launcher/UpdateManifest.h"

namespace keel::engine {
class DependencyManifest;
class Package;
}  // namespace keel::engine

namespace keel {

// Where a pipeline is; Stopped means it ended without completion and without a callback.
enum class UpdateState {
    Created,
    RemoteManifest,
    LocalManifest,
    Decide,
    CachePhase,
    LocalPhase,
    LocalPrePhase,
    RemotePhase,
    SaveLocal,
    SaveRemote,
    Stopped,
    Finished,
};
const char* UpdateStateName(UpdateState state);

class AssetBundleUpdate {
public:
    using Manifest = keel::UpdateManifest;
    using PackagePtr = std::shared_ptr<engine::Package>;
    using UpdateCallback = std::function<void(const LoadingItem&)>;
    using CompleteCallback = std::function<void()>;
    using ExceptionCallback = std::function<void(const std::string& error)>;
    using PackageSink = std::function<void(PackagePtr)>;
    using Routine = std::function<engine::FrameTask(UpdateItem item, ResultSink<PackagePtr> sink)>;

    // Bytes per second of the latest measurement; 0 until the first; never reset.
    static int64_t downloadSpeed;
    // The manifest size of the package Download is handling; 0 until the first Download.
    static int64_t curDataSize;
    // Bytes received so far by the current hashed request; 0 when each starts.
    static int64_t downloadSize;
    // Bytes of the current hashed request's package that an earlier try left on disk and this
    // one resumed from (they count as done); 0 when each starts.
    static int64_t resumedSize;

    AssetBundleUpdate(const std::string& remoteAddress, const std::string& localPath);

    void SetRemoteAddress(const std::string& remoteAddress);
    void SetLocalPath(const std::string& localPath);
    // Mirrors of the update server (`launcher.updateUrls`), in the order they are tried, each an
    // address as SetRemoteAddress takes it; the first is the remote address. A request that
    // fails at one (a network error, a stall, an error status) goes to the next; the failure is
    // reported only when every mirror failed. Later requests start at the mirror that answered.
    void SetMirrors(const std::vector<std::string>& remoteAddresses);

    std::string RemoteAddress;            // "http://" + remote address
    std::string RemoteAssetAddress;       // RemoteAddress + "/Android"
    std::string RemoteAssetBundle;        // the base of every package download
    std::string RemoteAssetBundleConfig;  // the remote manifest
    std::string UpdateManifest;           // the local manifest

    // The retry gate; none until the launcher sets it at the first reported failure.
    std::function<bool()> TryContinue;
    // The manifest downloads are compared against.
    std::optional<Manifest> cacheManifest;

    // The whole update, once per pipeline. The pipeline must outlive the task.
    engine::FrameTask Start(UpdateCallback onUpdate, CompleteCallback onComplete,
                            ExceptionCallback onException);

    UpdateState state() const { return currentState; }
    // The remote phase's downloads: the sum of the `Size` of the packages that are to come from
    // the update server (those whose hash differs from the compared manifest), and the part of
    // it finished, received or resumed so far. Both 0 outside the remote phase.
    int64_t bytesToDownload() const { return downloadTotal; }
    int64_t bytesDownloaded() const {
        return AddSaturated(downloadDone, fetching ? AddSaturated(downloadSize, resumedSize) : 0);
    }

private:
    using Queue = FixedLoading<UpdateItem, PackagePtr>;

    std::unique_ptr<Queue> CreateFixedLoading(const Manifest& manifest, UpdateCallback onUpdate,
                                              CompleteCallback onComplete, Routine routine);
    engine::FrameTask LoadLocalPackage(Manifest manifest, UpdateCallback onUpdate,
                                       CompleteCallback onComplete, ExceptionCallback onException);
    engine::FrameTask LoadCachePackage(Manifest manifest, UpdateCallback onUpdate,
                                       CompleteCallback onComplete, ExceptionCallback onException);
    engine::FrameTask LoadDependencies(UpdateItem item, ResultSink<PackagePtr> sink,
                                       std::shared_ptr<engine::DependencyManifest> dependencies,
                                       ExceptionCallback onException, const Manifest* local);
    engine::FrameTask LoadConfig(std::string path, ExceptionCallback onException,
                                 std::function<void(Manifest)> callback);
    engine::FrameTask LoadAssetBundleManifest(ExceptionCallback onException,
                                              std::function<void(PackagePtr)> callback);
    engine::FrameTask Download(UpdateItem item, ResultSink<PackagePtr> callback,
                               ExceptionCallback onException);
    // Download's two ways: the "local cache" load of the compared manifest's entry, and the
    // hashed request to the update server (one try).
    engine::FrameTask LoadFromCacheRecord(UpdateItem cached, std::string cachePath,
                                          ResultSink<PackagePtr> callback,
                                          ExceptionCallback onException);
    engine::FrameTask FetchFromServer(const UpdateItem& item, ErrorText& error,
                                      PackagePtr& package);
    // One try of FetchFromServer at one mirror (`base`: its package folder): an asset-level
    // update from an older version when one is at hand, else (or when that fails) the hashed
    // request for the whole package. Sets `fetchedBytes` to what came over the network.
    engine::FrameTask FetchAt(std::string base, const UpdateItem& item, ErrorText& error,
                              PackagePtr& package, int64_t& fetchedBytes);
    // The remote manifest (AssetBundleUpdateRemote.cpp): with `launcher.manifestPublicKey` set,
    // fetched with its signature and checked; `refusal` says why it is refused.
    engine::FrameTask LoadRemoteConfig(ExceptionCallback onException,
                                       std::optional<Manifest>& remote, std::string& refusal);
    // Runs `attempt` with `url` as each mirror has it, from the current mirror on, until one
    // succeeds; a location that is not the update server's is tried once, as it is.
    using MirrorAttempt = std::function<engine::FrameTask(std::string url, ErrorText& error)>;
    engine::FrameTask OverMirrors(std::string url, MirrorAttempt attempt, ErrorText& error);
    // `url` below the first mirror's address as mirror `index` has it.
    std::string MirrorUrl(const std::string& url, size_t index) const;
    // True when the delta of the package may be tried (it did not fail for a reason that a
    // retry would meet again).
    bool DeltaAllowed(const std::string& name) const { return !deltaRefused.count(name); }
    engine::FrameTask LoadAssetBundle(std::string path, std::string packageName,
                                      const UpdateItemMap* items, ResultSink<PackagePtr> callback,
                                      ExceptionCallback onException);
    // The first folder of the bundle cache, or none.
    static std::optional<std::string> GetCache();

    // One try of a step: a frame task that sets the error text it ends with (none: success).
    using Attempt = std::function<engine::FrameTask(ErrorText& error)>;
    // The retry discipline, once for every step: runs `attempt` until it succeeds; after each
    // failure logs the error text at error level, hands it to `afterFailure` (which reports it
    // through onException or not, and may change the next try), then waits for TryContinue.
    engine::FrameTask Repeat(Attempt attempt, std::function<void(const std::string&)> afterFailure);
    // After a failed attempt: wait for TryContinue when it is set.
    engine::FrameTask WaitToRetry(int64_t attemptFrame);
    // Writes the cache record, after the barrier that makes the entries it trusts durable.
    static void WriteRecord(const std::string& text);

    UpdateState currentState = UpdateState::Created;
    int64_t downloadTotal = 0;
    int64_t downloadDone = 0;              // packages fetched from the server
    bool fetching = false;                 // a hashed request to the server is on its way
    std::unique_ptr<DownloadAhead> ahead;  // the remote phase's, when launcher.downloadAhead > 0
    std::vector<std::string> mirrorAddresses;  // RemoteAssetAddress of every mirror, first first
    size_t currentMirror = 0;                  // where requests start: the last that answered
    std::set<std::string> deltaRefused;        // packages whose delta cannot work this run
    // Start's onException: a package that cannot be stored for want of space is reported in
    // every phase (another source of the same bytes would not help), so the dialog decides.
    ExceptionCallback reportDiskFull;
};

}  // namespace keel
