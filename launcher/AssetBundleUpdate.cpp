/*
 * Drives an update from start to end as a chain of frame coroutines. Start reads the remote
 * manifest, the packaged manifest and the stored record, compares their versions and picks a
 * phase. A phase turns a manifest into a queue through CreateFixedLoading, and the queue's routine
 * brings packages through LoadAssetBundle or Download into the HUResources registry. Failed loads
 * are retried by Repeat, and requests that may go to the update server also pass through
 * OverMirrors. The phases share cacheManifest, the download counters and the fetches ahead. A
 * manifest is recorded after its queue has ended, so a run that stops midway leaves it unrecorded.
 */
#include "launcher/AssetBundleUpdate.h"

#include <algorithm>
#include <utility>

#include "engine/DiskFull.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "engine/bundle/BundleCache.h"
#include "engine/package/DependencyManifest.h"
#include "engine/package/Package.h"
#include "engine/prefs/PreferencesStore.h"
#include "engine/web/Location.h"
#include "engine/web/PackagedPrecheck.h"
#include "engine/web/WebRequest.h"
#include "launcher/DeltaDownload.h"
#include "launcher/HUResources.h"
#include "util/Format.h"

// g++ 12 destroys a lambda written inside a co_await expression twice: a call that takes one
// (Repeat, the loader's callbacks) is made into a named task first and then awaited. Calls with
// no lambda in them are awaited directly.

namespace keel {

namespace {

using engine::FrameTask;
using engine::LogError;
using engine::LogInfo;

// The value under this key is the JSON text of a whole manifest, not a bare version number,
// because the next run compares package hashes as well as the version.
constexpr const char* kVersionKey = "Version";

// Ends the whole pipeline without a callback: thrown out of any step, caught by Start.
class PipelineStop : public engine::Error {
public:
    using engine::Error::Error;
};

// Being noreturn, it can stand as a guard: code after a call such as the one for a missing
// manifest entry may use the pointer it tested.
[[noreturn]] void Stop(const std::string& reason) {
    LogError(reason);
    throw PipelineStop(reason);
}

// An empty text means that no record exists, which is also how Start cancels a record after it
// clears the cache.
std::string ReadRecord() {
    return engine::PreferencesStore::GetString(kVersionKey, "");
}

}  // namespace

void AssetBundleUpdate::WriteRecord(const std::string& text) {
    // The record trusts the entries this run stored: they reach the disk first, in one barrier.
    engine::BundleCache::MakeDurable();
    // The text is a manifest's JSON, or empty to cancel the record. Setting comes before Save, so
    // the saved preferences include it.
    engine::PreferencesStore::SetString(kVersionKey, text);
    engine::PreferencesStore::Save();
}

// These four are static, so the process has one set of numbers: two pipelines running at the same
// time would overwrite each other's values.
int64_t AssetBundleUpdate::downloadSpeed = 0;
int64_t AssetBundleUpdate::curDataSize = 0;
int64_t AssetBundleUpdate::downloadSize = 0;
int64_t AssetBundleUpdate::resumedSize = 0;

// The switch has no default, so a compiler can warn when a new state gets no name here. A value
// outside the enumeration falls through to "Unknown".
const char* UpdateStateName(UpdateState state) {
    switch (state) {
        case UpdateState::Created:
            return "Created";
        case UpdateState::RemoteManifest:
            return "RemoteManifest";
        case UpdateState::LocalManifest:
            return "LocalManifest";
        case UpdateState::Decide:
            return "Decide";
        case UpdateState::CachePhase:
            return "CachePhase";
        case UpdateState::LocalPhase:
            return "LocalPhase";
        case UpdateState::LocalPrePhase:
            return "LocalPrePhase";
        case UpdateState::RemotePhase:
            return "RemotePhase";
        case UpdateState::SaveLocal:
            return "SaveLocal";
        case UpdateState::SaveRemote:
            return "SaveRemote";
        case UpdateState::Stopped:
            return "Stopped";
        case UpdateState::Finished:
            return "Finished";
    }
    return "Unknown";
}

AssetBundleUpdate::AssetBundleUpdate(const std::string& remoteAddress,
                                     const std::string& localPath) {
    SetRemoteAddress(remoteAddress);
    SetLocalPath(localPath);
}

// Takes the address without a scheme and without a trailing slash, since both are added here.
// LoadAssetBundle compares its path with the text of RemoteAssetBundle to tell whether it is
// already at the server, so the address must not change while Start runs.
void AssetBundleUpdate::SetRemoteAddress(const std::string& remoteAddress) {
    RemoteAddress = "http://" + remoteAddress;
    RemoteAssetAddress = Format("{0}/{1}", RemoteAddress, "Android");
    RemoteAssetBundle = RemoteAssetAddress + "/AssetBundles/";
    RemoteAssetBundleConfig = RemoteAssetAddress + "/UpdateManifest.txt";
}

// Sets where the packaged manifest is read and nothing else: the packages themselves come from
// HUResources::AssetBundleFolder(). The path is given without a trailing slash.
void AssetBundleUpdate::SetLocalPath(const std::string& localPath) {
    UpdateManifest = localPath + "/UpdateManifest.txt";
}

// Callers turn the missing folder into an empty path, which LoadAssetBundle takes as a request to
// go to the server.
std::optional<std::string> AssetBundleUpdate::GetCache() {
    auto folders = engine::BundleCache::GetAllCachePaths();
    if (folders.empty()) return std::nullopt;
    return folders.front();
}

// For an attempt begun in frame 100 with no gate set, a failure still in frame 100 waits for the
// next frame, while one in frame 103 is retried at once, because the attempt itself has already
// given up frames. The gate is looked up after the failure was reported, so a callback that sets
// TryContinue makes this same failure wait.
FrameTask AssetBundleUpdate::WaitToRetry(int64_t attemptFrame) {
    if (TryContinue) {
        engine::WaitUntil gate{TryContinue};
        co_await gate;
    } else if (engine::Time::frameCount() == attemptFrame) {
        // A request that fails within the frame it started in would otherwise be retried in a
        // loop that never yields the frame.
        co_await engine::NextFrame{};
    }
}

// Failures travel as error texts and are retried; exceptions are not caught here. A Stop inside an
// attempt therefore leaves the loop and ends the pipeline in Start.
FrameTask AssetBundleUpdate::Repeat(Attempt attempt,
                                    std::function<void(const std::string&)> afterFailure) {
    for (;;) {
        const int64_t attemptFrame = engine::Time::frameCount();
        // Declared inside the loop so that each try begins without an error. An attempt that sets
        // nothing counts as a success, and a text left from the previous try would hide that.
        ErrorText error;
        co_await attempt(error);
        if (IsNullOrEmpty(error)) co_return;
        LogError(*error);
        // Runs before the wait and may change what the next try does: LoadAssetBundle uses it to
        // switch its path to the server.
        if (afterFailure) afterFailure(*error);
        co_await WaitToRetry(attemptFrame);
    }
}

FrameTask AssetBundleUpdate::Start(UpdateCallback onUpdate, CompleteCallback onComplete,
                                   ExceptionCallback onException) {
    // Kept apart from the onException handed down the calls, because local loads pass none there
    // and a full disk still has to reach the launcher.
    reportDiskFull = onException;
    try {
        currentState = UpdateState::RemoteManifest;
        std::optional<Manifest> remote;
        std::string refusal;
        co_await LoadRemoteConfig(onException, remote, refusal);
        if (!refusal.empty()) Stop(refusal);  // nothing is written
        if (!remote) throw PipelineStop("remote manifest");

        currentState = UpdateState::LocalManifest;
        std::optional<Manifest> local;
        std::function<void(Manifest)> keepLocal = [&local](Manifest m) { local = std::move(m); };
        co_await LoadConfig(UpdateManifest, onException, keepLocal);
        // LoadConfig has already logged why the text could not be parsed and left keepLocal
        // uncalled, so this throws directly instead of logging again through Stop.
        if (!local) throw PipelineStop("local manifest");

        currentState = UpdateState::Decide;
        const std::string record = ReadRecord();
        bool remoteDue = false;
        if (!record.empty()) {
            try {
                cacheManifest = Manifest::Parse(record);
            } catch (const engine::FormatError& e) {
                Stop(std::string("cache record: ") + e.what());
            }
            // The record is compared with the packaged version first, then with the remote one.
            // With packaged 3 and remote 5, a record of 2 clears the cache, 3 or 4 leads to the
            // remote phase, and 5 or more loads from the cache. A record newer than the remote
            // manifest is thus kept, not rolled back.
            if (cacheManifest->Version < local->Version) {
                engine::BundleCache::ClearCache();
                LogInfo("ClearCache");
                WriteRecord("");
            } else if (cacheManifest->Version >= remote->Version) {
                LogInfo("Load From Cache");
                currentState = UpdateState::CachePhase;
                co_await LoadCachePackage(*cacheManifest, onUpdate, onComplete, onException);
                // Entries checked on the way (not known durable after a crash) are made so.
                engine::BundleCache::MakeDurable();
                currentState = UpdateState::Finished;
                // Returns without writing a record, since the stored one already describes what
                // was loaded.
                co_return;
            } else {
                remoteDue = true;
            }
        }

        // LoadAssetBundle skips a package whose name is registered and hands on null, so the
        // registry is emptied before a phase fills it.
        HUResources::RemoveAllAssetBundle(false);

        // Without a usable record the packaged version decides: packaged 3 against remote 5 goes
        // to the remote phase, while packaged 5 against remote 5 is served by the local phase
        // alone.
        if (remoteDue || local->Version < remote->Version) {
            // A partial download of a version the remote phase wants survives the phases before
            // it (an interrupted first install resumes instead of starting over).
            if (remote->Items) {
                for (const auto& entry : *remote->Items)
                    engine::BundleCache::KeepPartial({entry.item.Name, entry.item.GetHash()});
            }
            // A first install loads the packaged files before it downloads. They go through the
            // bundle cache under their hashes, and the packaged manifest then becomes the compared
            // one, so Download takes unchanged packages from the cache. The test uses the text
            // read at the beginning, so a record cleared a moment ago still counts as present
            // here.
            if (record.empty()) {
                currentState = UpdateState::LocalPrePhase;
                // The pre-phase is half of the work, so it gets an empty completion callback; the
                // caller's onComplete belongs to the remote queue that follows.
                CompleteCallback nothing = [] {};
                co_await LoadLocalPackage(*local, onUpdate, nothing, onException);
                cacheManifest = *local;
            }
            currentState = UpdateState::RemotePhase;
            LogInfo("Load From Remote");
            std::vector<UpdateItem> fetched;  // what the phase takes from the server
            if (remote->Items) {
                for (const auto& entry : *remote->Items) {
                    const UpdateItem* compared = cacheManifest && cacheManifest->Items
                                                     ? cacheManifest->Items->Find(entry.item.Name)
                                                     : nullptr;
                    // A package is due when the compared manifest lacks its name or has another
                    // hash for it, the same test that Download makes later. The two must agree, or
                    // the announced total would not match what is fetched.
                    if (!compared || compared->GetHash() != entry.item.GetHash()) {
                        // A package with an older version at hand is left to the queue, which
                        // updates it asset by asset instead of fetching it whole ahead.
                        if (!DeltaDownload::Enabled() ||
                            !DeltaDownload::FindSource(entry.item,
                                                       HUResources::AssetBundleFolder()))
                            fetched.push_back(entry.item);
                        // Counts packages left to an asset-level update too, at their full size,
                        // and takes a negative size as 0. With sizes 100, 200 and 300, where the
                        // hash of the second is unchanged, the total is 400.
                        downloadTotal =
                            AddSaturated(downloadTotal, std::max<int64_t>(0, entry.item.Size));
                    }
                }
            }
            // With a depth of 0 the pointer stays null, and Download and FetchFromServer then work
            // without fetches ahead.
            if (const int depth = DownloadAheadDepth(); depth > 0) {
                ahead =
                    std::make_unique<DownloadAhead>(RemoteAssetBundle, std::move(fetched), depth);
            }
            auto queue = CreateFixedLoading(
                *remote, onUpdate, onComplete,
                [this, onException](UpdateItem item, ResultSink<PackagePtr> sink) {
                    return Download(std::move(item), std::move(sink), onException);
                });
            co_await queue->Handle();
            ahead.reset();
            downloadTotal = downloadDone = 0;
            currentState = UpdateState::SaveRemote;
            // Written after the queue has ended. If the run is cut off before this, the next start
            // still finds the earlier record and compares against that.
            WriteRecord(remote->ToJson());
        } else {
            currentState = UpdateState::LocalPhase;
            LogInfo("Load From Local");
            co_await LoadLocalPackage(*local, onUpdate, onComplete, onException);
            currentState = UpdateState::SaveLocal;
            WriteRecord(local->ToJson());
        }
        currentState = UpdateState::Finished;
    } catch (const PipelineStop&) {
        // Stop has logged its reason before throwing, so this handler changes the state and adds
        // no second log entry.
        currentState = UpdateState::Stopped;
    } catch (const std::exception& e) {
        // A platform failure (a preferences write, a damaged dependency package): the pipeline
        // cannot go on, and says so rather than pretending to complete.
        LogError(std::string("update stopped: ") + e.what());
        currentState = UpdateState::Stopped;
    }
}

// Builds a queue with one entry per manifest item and leaves it to the caller to run Handle. A
// manifest without Items stops the pipeline, whereas one whose Items are present but empty gives
// an empty queue.
std::unique_ptr<AssetBundleUpdate::Queue> AssetBundleUpdate::CreateFixedLoading(
    const Manifest& manifest, UpdateCallback onUpdate, CompleteCallback onComplete,
    Routine routine) {
    if (!manifest.Items) Stop("update manifest has no \"Items\"");
    auto queue = std::make_unique<Queue>();
    queue->SetOnComplete(std::move(onComplete));
    // The queue reports the item and its package along with the progress; they are dropped here
    // because UpdateCallback takes the progress alone. An unset callback is allowed.
    queue->SetOnUpdate([onUpdate = std::move(onUpdate)](const UpdateItem&, const PackagePtr&,
                                                        const LoadingItem& progress) {
        if (onUpdate) onUpdate(progress);
    });
    queue->OnHandle = std::move(routine);
    for (const auto& entry : *manifest.Items) {
        const int64_t size = entry.item.Size;
        // The size is copied into the lambda, so it holds no reference into the manifest.
        queue->AddItem(entry.item, [size] { return size; });
    }
    return queue;
}

// Retries the request until a text arrives, but not the parsing. A text that cannot be parsed is
// logged and the callback is not called, so the caller has to check whether it received a
// manifest.
FrameTask AssetBundleUpdate::LoadConfig(std::string path, ExceptionCallback onException,
                                        std::function<void(Manifest)> callback) {
    std::optional<std::string> text;
    // The lambdas refer to locals of this coroutine. That works because the task is awaited below,
    // before those locals go away.
    FrameTask steps = Repeat(
        [&](ErrorText& error) {
            return OverMirrors(
                path,
                [&](std::string url, ErrorText& e) {
                    return AssetBundleLoader::LoadTextAsset(
                        std::move(url), [&](const ErrorText& got, std::optional<std::string> t) {
                            e = got;
                            text = std::move(t);
                        });
                },
                error);
        },
        onException);
    co_await std::move(steps);
    std::optional<Manifest> manifest;
    try {
        manifest = Manifest::Parse(text.value_or(""));
    } catch (const engine::FormatError& e) {
        // The raw text is logged before the parse error, so the log shows what was actually
        // received, for instance an error page in place of a manifest.
        LogError(text.value_or(""));
        LogError(path + ": " + e.what());
    }
    if (manifest && callback) callback(std::move(*manifest));
}

// Has no other source to turn to: each failure is reported through onException and the same folder
// is tried again.
FrameTask AssetBundleUpdate::LoadAssetBundleManifest(ExceptionCallback onException,
                                                     std::function<void(PackagePtr)> callback) {
    PackagePtr package;
    FrameTask steps = Repeat(
        [&](ErrorText& error) {
            return AssetBundleLoader::LoadAssetBundleManifest(
                HUResources::AssetBundleFolder(), [&](const ErrorText& e, PackagePtr p) {
                    error = e;
                    package = std::move(p);
                });
        },
        onException);
    co_await std::move(steps);
    if (callback) callback(std::move(package));
}

namespace {

// The packaged files a local load of `manifest` asks for, with what they must hold.
std::vector<engine::PackagedPrecheck::File> PackagedFiles(
    const AssetBundleUpdate::Manifest& manifest) {
    std::vector<engine::PackagedPrecheck::File> files;
    if (!manifest.Items) return files;
    const std::string folder = HUResources::AssetBundleFolder();
    // The precheck works on file paths, so a remote folder gives it nothing to read.
    if (engine::location::IsRemote(folder)) return files;
    for (const auto& entry : *manifest.Items) {
        const UpdateItem& item = entry.item;
        // One the cache holds already is answered from there.
        if (engine::BundleCache::IsVersionCached(item.Name, item.GetHash())) continue;
        // A size of 0 or less is passed as 0, because casting -1 to uint64_t would give
        // 18446744073709551615.
        files.push_back(
            {engine::location::LocalPath(engine::WebRequest::JoinLocation(folder, item.Name)),
             item.Name, item.GetHash(), item.CRC,
             item.Size > 0 ? static_cast<uint64_t>(item.Size) : 0});
    }
    return files;
}

}  // namespace

// Loads the dependency manifest first, because the routine needs it to order the loads of each
// item. The manifest is taken by value, so this coroutine owns the copy that its queue reads.
FrameTask AssetBundleUpdate::LoadLocalPackage(Manifest manifest, UpdateCallback onUpdate,
                                              CompleteCallback onComplete,
                                              ExceptionCallback onException) {
    PackagePtr dependencyPackage;
    std::function<void(PackagePtr)> keep = [&](PackagePtr p) { dependencyPackage = std::move(p); };
    co_await LoadAssetBundleManifest(onException, keep);
    std::shared_ptr<engine::DependencyManifest> dependencies;
    if (dependencyPackage) {
        dependencies =
            dependencyPackage->LoadAsset<engine::DependencyManifest>("AssetBundleManifest");
    }
    // LoadDependencies dereferences this pointer for each item, so the phase cannot start without
    // it.
    if (!dependencies) Stop("the dependency package holds no \"AssetBundleManifest\"");

    HUResources::RemoveAllAssetBundle(false);

    // Every packaged file and its hash are known now: they are read and hashed ahead, off the
    // main thread, while the queue asks for them one after another.
    engine::PackagedPrecheck checkedAhead(PackagedFiles(manifest));

    // The routine gets no onException: a packaged package that fails is never reported.
    const Manifest* local = &manifest;
    // The routine holds a plain pointer to this coroutine's manifest, which stays valid because
    // Handle is awaited here. The shared pointer to the dependencies is captured by value.
    auto queue = CreateFixedLoading(
        manifest, std::move(onUpdate), std::move(onComplete),
        [this, dependencies, local](UpdateItem item, ResultSink<PackagePtr> sink) {
            return LoadDependencies(std::move(item), std::move(sink), dependencies, nullptr, local);
        });
    co_await queue->Handle();
}

// Loads what the item needs before the item itself. If A needs B and C, the order is B, C, A, and
// the sink is given to A alone so that one queue entry yields one result. When the queue later
// reaches B, LoadAssetBundle finds it registered and hands its sink null. A dependency that has to
// be loaded needs a manifest entry of its own, or the pipeline stops.
FrameTask AssetBundleUpdate::LoadDependencies(
    UpdateItem item, ResultSink<PackagePtr> sink,
    std::shared_ptr<engine::DependencyManifest> dependencies, ExceptionCallback onException,
    const Manifest* local) {
    const std::string folder = HUResources::AssetBundleFolder();
    const UpdateItemMap* items = local->Items ? &*local->Items : nullptr;
    const std::vector<std::string> needed = dependencies->GetAllDependencies(item.Name);
    for (const auto& dependency : needed) {
        co_await LoadAssetBundle(folder, dependency, items, nullptr, onException);
    }
    co_await LoadAssetBundle(folder, item.Name, items, std::move(sink), onException);
}

// Loads a recorded manifest without consulting the dependency manifest, so packages come in the
// order of its Items.
FrameTask AssetBundleUpdate::LoadCachePackage(Manifest manifest, UpdateCallback onUpdate,
                                              CompleteCallback onComplete,
                                              ExceptionCallback onException) {
    HUResources::RemoveAllAssetBundle(false);
    const std::string cachePath = GetCache().value_or(std::string());
    const Manifest* cache = &manifest;
    auto queue = CreateFixedLoading(
        manifest, std::move(onUpdate), std::move(onComplete),
        [this, cachePath, cache, onException](UpdateItem item, ResultSink<PackagePtr> sink) {
            // Items can be dereferenced here because CreateFixedLoading stops the pipeline when
            // the manifest has none, before a routine runs.
            return LoadAssetBundle(cachePath, item.Name, &*cache->Items, std::move(sink),
                                   onException);
        });
    co_await queue->Handle();
}

FrameTask AssetBundleUpdate::Download(UpdateItem item, ResultSink<PackagePtr> callback,
                                      ExceptionCallback onException) {
    // Drops the version that an earlier phase registered under this name. Otherwise the cache path
    // would find the name in LoadAssetBundle, skip the load and pass on null.
    HUResources::RemoveAssetBundle(item.Name, false);
    const std::string cachePath = GetCache().value_or(std::string());
    if (ahead) ahead->Reached(item.Name);
    bool fromCache = false;
    PackagePtr package;
    FrameTask steps = Repeat(
        [&](ErrorText& error) -> FrameTask {
            curDataSize = item.Size;
            // Tested before the lookup below, which dereferences Items whenever a compared
            // manifest exists. Having no compared manifest at all is allowed and leads to the
            // server.
            if (cacheManifest && !cacheManifest->Items) {
                Stop("the compared manifest has no \"Items\"");
            }
            const UpdateItem* cached =
                cacheManifest ? cacheManifest->Items->Find(item.Name) : nullptr;
            if (cached && cached->GetHash() == item.GetHash()) {
                // LoadFromCacheRecord retries by itself, registers the package and calls the sink.
                // It leaves the error unset, so the surrounding Repeat ends after this one try.
                fromCache = true;
                return LoadFromCacheRecord(*cached, cachePath, callback, onException);
            }
            return FetchFromServer(item, error, package);
        },
        onException);
    co_await std::move(steps);
    // The cache path has already delivered its result; going on would register the null package
    // held here and call the sink a second time.
    if (fromCache) co_return;
    HUResources::AddAssetBundle(package);
    if (callback) callback(package);
}

FrameTask AssetBundleUpdate::LoadFromCacheRecord(UpdateItem cached, std::string cachePath,
                                                 ResultSink<PackagePtr> callback,
                                                 ExceptionCallback onException) {
    LogInfo("local cache");
    // LoadAssetBundle takes its entries as a pointer to a map, so the single entry gets one that
    // lives in this coroutine until the load has ended. If the cache fails, the server is asked
    // with this same entry, whose hash equals the wanted one.
    UpdateItemMap only;
    only.Set(cached.Name, cached);
    co_await LoadAssetBundle(cachePath, cached.Name, &only, std::move(callback), onException);
}

FrameTask AssetBundleUpdate::FetchFromServer(const UpdateItem& item, ErrorText& error,
                                             PackagePtr& package) {
    if (ahead) {
        // A fetch ahead of this package is on its way: let it end rather than fetch it twice.
        const std::string name = item.Name;
        engine::WaitUntil arrived{[this, name] { return !ahead->InFlight(name); }};
        co_await arrived;
    }
    // While this is set, bytesDownloaded adds the running request to the finished ones: 400 done,
    // 50 received and 30 resumed read as 480.
    fetching = true;
    int64_t fetchedBytes = 0;
    FrameTask request = OverMirrors(
        RemoteAssetBundle,
        [&](std::string base, ErrorText& e) {
            return FetchAt(std::move(base), item, e, package, fetchedBytes);
        },
        error);
    co_await std::move(request);
    fetching = false;
    // A failed try adds nothing, so its retry is not counted twice. There is no await between
    // clearing the flag and this addition, so no other frame task can run between them and see the
    // progress drop.
    if (IsNullOrEmpty(error)) downloadDone = AddSaturated(downloadDone, fetchedBytes);
}

// Loads one package into the registry from `path`, falling back to the server. The sink receives
// null for a package that was already registered, so a null there does not mean a failure.
FrameTask AssetBundleUpdate::LoadAssetBundle(std::string path, std::string packageName,
                                             const UpdateItemMap* items,
                                             ResultSink<PackagePtr> callback,
                                             ExceptionCallback onException) {
    if (HUResources::Contains(packageName)) {
        if (callback) callback(nullptr);
        co_return;
    }
    // Without a cache folder there is nothing to load from the cache: go to the server at once.
    if (path.empty()) path = RemoteAssetBundle;
    PackagePtr package;
    FrameTask steps = Repeat(
        [&](ErrorText& error) {
            const UpdateItem* entry = items ? items->Find(packageName) : nullptr;
            // Without an entry there is no hash, CRC or size to request with, and another try
            // would meet the same gap, so this stops the pipeline instead of setting an error.
            if (!entry) Stop(Format("package {0} has no entry in the manifest", packageName));
            return OverMirrors(
                path,
                [&, entry](std::string base, ErrorText& e) {
                    return AssetBundleLoader::LoadAssetBundle(
                        std::move(base), packageName, entry->GetHash(), entry->CRC,
                        [&](const ErrorText& got, PackagePtr p) {
                            e = got;
                            package = std::move(p);
                        },
                        entry->Size);
                },
                error);
        },
        [&](const std::string& error) {
            // A full disk is reported wherever the bytes came from: fetching them elsewhere
            // would not make room for them.
            if (engine::IsDiskFullText(error)) {
                // Returns with `path` unchanged, so the next try asks the same source again once
                // the gate opens.
                if (reportDiskFull) reportDiskFull(error);
                return;
            }
            // Only failures at the server are reported; a packaged or cached package that fails
            // is fetched from the server instead.
            if (path != RemoteAssetBundle) {
                // The attempt captured `path` by reference, so this redirects the next try. A
                // packaged file that fails once is thus not reported, and a second failure, now at
                // the server, goes to onException if there is one.
                path = RemoteAssetBundle;
            } else if (onException) {
                onException(error);
            }
        });
    co_await std::move(steps);
    // Registered before the sink runs, so code called from the sink already finds the package in
    // the registry.
    HUResources::AddAssetBundle(package);
    if (callback) callback(package);
}

}  // namespace keel
