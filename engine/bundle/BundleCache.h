// The bundle cache: downloaded packages kept under the data folder, one entry per package name
// and content hash. Entries are written to a temporary file, checked, flushed and renamed, so a
// crash never leaves a torn or wrong entry. Safe to use from the main and the network thread.
//
// Layout: <data folder>/BundleCache/<package name>/<32 hex digits of the hash>. The cache folder
// is no location to fetch from: a hashed request for a path inside it is answered from the
// entries or fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bundle/Hash128.h"

namespace keel::engine {

// A package as the cache knows it: its name and content hash.
struct CachedPackage {
    std::string name;
    Hash128 hash;
};

class BundleCache {
public:
    // True once the cache folder exists and can be written (created on first use).
    static bool ready();
    // The cache folders, first one first; empty when the cache cannot be used.
    static std::vector<std::string> GetAllCachePaths();
    // Removes every entry of every version. True when everything could be removed.
    static bool ClearCache();

    static bool IsVersionCached(const std::string& name, const Hash128& hash);
    // Hashes cached under `name`, in ascending order.
    static std::vector<Hash128> GetCachedVersions(const std::string& name);
    // Removes every cached version of `name` except `keep`. True when it succeeded.
    static bool ClearOtherCachedVersions(const std::string& name, const Hash128& keep);
    static bool ClearCachedVersion(const std::string& name, const Hash128& hash);
    static bool ClearAllCachedVersions(const std::string& name);

    // The file of an entry (which may not exist); throws ArgumentError for a bad name.
    static std::string EntryPath(const std::string& name, const Hash128& hash);
    // The temporary file a download of this entry writes to (kept between tries for resuming).
    static std::string PartialPath(const std::string& name, const Hash128& hash);
    // Makes the folder of the entries of `name` (and the cache folder). True when it was made
    // now: the cache folder must then be flushed (FlushCacheFolder) before an entry in it counts
    // as stored. Throws IOError when it cannot be made, ArgumentError for a bad name.
    static bool MakeEntryFolder(const std::string& name);
    // Flushes the cache folder itself (the list of package folders) to disk.
    static void FlushCacheFolder();
    // Moves a checked, flushed file into the cache as the entry; the rename is atomic and the
    // folder is flushed afterwards. Throws IOError.
    static void CommitEntry(const std::string& tempFile, const std::string& name,
                            const Hash128& hash);

    // True when `location` (a local path or file URL) lies inside the cache folder. When it does,
    // `relative` receives its path below the cache folder.
    static bool IsInsideCache(const std::string& location, std::string* relative = nullptr);

    // A plain file name: not empty, not "." or "..", no "/" or "\", no control character.
    // Package names arrive from the network; only such names may reach a path or a URL.
    static bool IsValidPackageName(std::string_view name);

    // The cache folder: <folder>/BundleCache. Defaults to Application::persistentDataPath().
    static std::string CacheFolder();
    // Points the cache at another data folder (tests, tools); empty restores the default.
    static void SetDataFolder(std::string folder);
};

}  // namespace keel::engine
