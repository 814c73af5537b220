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
#include <string>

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

    AssetBundleUpdate(const std::string& remoteAddress, const std::string& localPath);

    void SetRemoteAddress(const std::string& remoteAddress);
    void SetLocalPath(const std::string& localPath);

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
    // it finished or received so far. Both 0 outside the remote phase.
    int64_t bytesToDownload() const { return downloadTotal; }
    int64_t bytesDownloaded() const {
        return AddSaturated(downloadDone, fetching ? downloadSize : 0);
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
    // Start's onException: a package that cannot be stored for want of space is reported in
    // every phase (another source of the same bytes would not help), so the dialog decides.
    ExceptionCallback reportDiskFull;
};

}  // namespace keel
