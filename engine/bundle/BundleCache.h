// The bundle cache: downloaded packages kept under the data folder, one entry per package name
// and content hash. Entries are written to a partial file (BundleEntryWriter), checked and renamed
// without waiting for the disk; one durable barrier (MakeDurable: one syncfs) before the cache
// record trusts them records them as durable. An entry not known durable (a crash came before the
// barrier) is read back and checked before it is used, so a torn entry is never trusted. Safe to
// use from the main and the network threads.
//
// Layout: <data folder>/BundleCache/<package name>/<32 hex digits of the hash>, and beside the
// cache folder the list of entries known durable (<data folder>/BundleCache.durable), which also
// names the packaged packages trusted where they lie (TrustPackaged) with the stamp of the file
// that was checked. The cache
// folder is no location to fetch from: a hashed request for a path inside it is answered from
// the entries or fails.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/package/Hash128.h"

namespace keel::engine {

class Package;

// A package as the cache knows it: its name and content hash.
struct CachedPackage {
    std::string name;
    Hash128 hash;
};

class BundleCache {
public:
    // True once the cache has been looked at (its folder made on first use). A cache that cannot
    // be written is ready too: packages then load without being stored (see writable); the
    // reason is logged once.
    static bool ready();
    // True when the cache folder exists and can be written.
    static bool writable();
    // The cache folders, first one first; empty when the cache folder does not exist.
    static std::vector<std::string> GetAllCachePaths();
    // Removes every entry of every version. True when everything could be removed.
    static bool ClearCache();

    static bool IsVersionCached(const std::string& name, const Hash128& hash);
    // Hashes cached under `name`, in ascending order (packaged packages trusted in place too:
    // EntryFile names their files).
    static std::vector<Hash128> GetCachedVersions(const std::string& name);
    // Removes every cached version of `name` except `keep`, and their partial files (except
    // those KeepPartial protects). True when it succeeded.
    static bool ClearOtherCachedVersions(const std::string& name, const Hash128& keep);
    static bool ClearCachedVersion(const std::string& name, const Hash128& hash);
    static bool ClearAllCachedVersions(const std::string& name);
    // The partial download of this version survives ClearOtherCachedVersions for the rest of the
    // process: a later request of the same run resumes it.
    static void KeepPartial(const CachedPackage& package);

    // True when the entry may be used as it is: recorded durable, or committed or verified by
    // this process (what it checked is what the page cache holds).
    static bool IsTrusted(const std::string& name, const Hash128& hash);
    // Reads an entry that is not trusted back and checks its content hash: a match makes it
    // trusted (durable at the next barrier), a mismatch or a read error drops it. True when the
    // entry is there and sound.
    static bool Verify(const std::string& name, const Hash128& hash);
    // The durable barrier: every entry committed or verified since the last one reaches the disk
    // (one syncfs of the cache's file system) and is recorded as durable. False (and logged)
    // when the disk reported a failure; those entries stay untrusted for the next process.
    static bool MakeDurable();
    // Entries committed or verified and not yet made durable.
    static size_t pendingCount();

    // An entry opened as a package (from the packaged file for one trusted in place), and the
    // size of its file.
    struct OpenedEntry {
        std::shared_ptr<Package> package;
        uint64_t size = 0;
    };
    // Opens a cached entry (check it first with Verify unless IsTrusted). An entry that is not a
    // readable package is dropped (none then). The package drops its entry too when one of its
    // assets is later found damaged, so that the next request fetches it again.
    static std::optional<OpenedEntry> OpenEntry(const std::string& name, const Hash128& hash);
    // Makes `package`, opened from the entry, drop the entry when it finds an asset damaged.
    static void DropWhenDamaged(Package& package, const CachedPackage& entry);

    // The file of an entry (which may not exist); throws ArgumentError for a bad name.
    static std::string EntryPath(const std::string& name, const Hash128& hash);
    // The file that holds an entry: the packaged file for one trusted in place, else EntryPath.
    static std::string EntryFile(const std::string& name, const Hash128& hash);
    // The partial file a download of this entry writes to (kept between tries for resuming).
    static std::string PartialPath(const std::string& name, const Hash128& hash);
    // Makes the folder of the entries of `name` (and the cache folder). True when it was made
    // now. Throws IOError when it cannot be made, ArgumentError for a bad name.
    static bool MakeEntryFolder(const std::string& name);
    // Flushes the cache folder itself (the list of package folders) to disk.
    static void FlushCacheFolder();
    // Moves a checked file into the cache as the entry (an atomic rename; the entry counts as
    // durable after the next MakeDurable). Throws IOError.
    static void CommitEntry(const std::string& tempFile, const std::string& name,
                            const Hash128& hash);

    // Trusts `source`, a packaged package (a file of the installed program, durable as it is)
    // whose content was checked against `hash`, as the entry where it lies: nothing is linked,
    // copied or flushed, and the next MakeDurable writes (durably) only the list that names it.
    // `checked` is the file's stat taken before its content was read: once the file no longer
    // matches it (replaced, changed, gone) the entry is dropped. The file is never written or
    // removed by the cache. False when it cannot be recorded: a path the list cannot hold, or a
    // file changed so lately (in the file-system clock's current tick) that a change to come
    // could keep its times.
    static bool TrustPackaged(const std::string& source, const struct stat& checked,
                              const std::string& name, const Hash128& hash);
    // True when `location` (a local path or file URL) lies inside the cache folder. When it does,
    // `relative` receives its path below the cache folder.
    static bool IsInsideCache(const std::string& location, std::string* relative = nullptr);

    // The cache folder: <folder>/BundleCache. Defaults to Application::persistentDataPath().
    static std::string CacheFolder();
    // Points the cache at another data folder (tests, tools); empty restores the default.
    static void SetDataFolder(std::string folder);

private:
    // Checks a packaged file recorded under name and hash again, and trusts or drops it.
    static bool VerifyPackaged(const std::string& source, const std::string& name,
                               const Hash128& hash);
    // Makes the cache folder when it is missing and says once when it cannot be used.
    static void LookAt(const std::string& folder);
};

}  // namespace keel::engine
