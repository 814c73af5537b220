#include "engine/bundle/BundleCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include "engine/Application.h"
#include "engine/DiskFull.h"
#include "engine/Errors.h"
#include "engine/FileWrite.h"
#include "engine/Log.h"
#include "engine/ThreadSafety.h"
#include "engine/package/Package.h"
#include "engine/package/PackageName.h"

namespace fs = std::filesystem;

namespace keel::engine {

namespace {

// What identifies one written file: a rewritten entry (a new file renamed into place) differs in
// at least one of these, so a record of an earlier file never vouches for a later one.
struct FileStamp {
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modified = 0;  // nanoseconds
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// Gives none for a missing path and for anything but a regular file. The time joins seconds and
// nanoseconds in one number: 5 s and 7 ns become 5000000007, so two writes within one second can
// still differ.
std::optional<FileStamp> StampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return FileStamp{static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// A packaged package trusted where it lies: the file that was checked, and what it was then (its
// change time too, which no copy or touch can set back): a file replaced or changed since, such
// as by an update of the installed program, no longer matches and is not trusted.
struct PackagedEntry {
    std::string path;
    FileStamp stamp;
    int64_t changed = 0;  // nanoseconds
    friend bool operator==(const PackagedEntry&, const PackagedEntry&) = default;
};

PackagedEntry PackagedOf(const std::string& path, const struct stat& st) {
    return {path,
            {static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_size),
             static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec},
            static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec};
}

std::string Key(const std::string& name, const Hash128& hash) {
    return name + "/" + hash.ToString();
}

struct FolderState {
    Mutex mutex;
    std::string dataFolder KEEL_GUARDED_BY(mutex);
    // The cache folder last worked out, and the data folder it was worked out from: asked for by
    // every operation, several times for each package.
    std::string base KEEL_GUARDED_BY(mutex);
    std::string cacheFolder KEEL_GUARDED_BY(mutex);
    std::string lookedAt KEEL_GUARDED_BY(mutex);  // the cache folder ready() last made and checked
};

// The folder lock may be taken while the entry lock is held, as in Select(s, CacheFolder()). Code
// that holds the folder lock must not take the entry lock, or two threads could deadlock.
FolderState& Folder() {
    static FolderState state;
    return state;
}

// Entries and their trust. One lock for every change to the cache's files, so that a removal
// never runs into a commit of the same package.
struct CleanFolder {
    Hash128 kept;
    int64_t modified = 0;  // the folder's modification time, nanoseconds
    bool checked = false;
};

// The folder's modification time in nanoseconds, or none.
std::optional<int64_t> FolderTime(const std::string& folder) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// True when a folder time lies before the file system's clock now, so that a later change in
// the folder gets a later time. File times come from the coarse clock: one taken in the tick that
// is still running may be shared by the next change. A time of whole seconds comes from a file
// system that keeps no finer ones and needs two seconds (FAT keeps two).
bool IsPast(int64_t modified) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    const int64_t margin = modified % 1000000000 == 0 ? 2000000000 : 0;
    return modified + margin < static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct EntryState {
    Mutex mutex;
    // The cache folder the records below belong to (tests point the cache elsewhere).
    std::string folder KEEL_GUARDED_BY(mutex);
    bool durableLoaded KEEL_GUARDED_BY(mutex) = false;
    std::map<std::string, FileStamp> durable KEEL_GUARDED_BY(mutex);  // known on disk
    std::map<std::string, FileStamp> pending KEEL_GUARDED_BY(mutex);  // trusted until a crash
    std::set<std::string> keptPartials KEEL_GUARDED_BY(mutex);
    // Packaged packages trusted in place, durable as they are (part of the installed program):
    // only the list that names them is written, durably, at the next barrier (`listDue`).
    std::map<std::string, PackagedEntry> packaged KEEL_GUARDED_BY(mutex);
    bool listDue KEEL_GUARDED_BY(mutex) = false;
    // Package folders known to hold one entry and nothing else, as of the folder's modification
    // time: while that time is unchanged no name was added, removed or renamed in it, so
    // ClearOtherCachedVersions need not list it. Kept in the durable list; `checked` false until
    // the time was seen to be in the past (a change in the same clock tick would keep it).
    std::map<std::string, CleanFolder> clean KEEL_GUARDED_BY(mutex);
    std::set<std::string> warnedFolders KEEL_GUARDED_BY(mutex);
};

EntryState& Entries() {
    static EntryState state;
    return state;
}

// The canonical form of a folder (links resolved), worked out once per process: the folders a
// launch asks about (the cache's, the packaged assets') do not move while it runs.
fs::path CanonicalFolder(const std::string& folder) {
    static Mutex mutex;
    static std::map<std::string, fs::path> known KEEL_GUARDED_BY(mutex);
    MutexLock lock(mutex);
    auto found = known.find(folder);
    if (found != known.end()) return found->second;
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec) return fs::path(folder).lexically_normal();
    // A folder that does not exist yet resolves only in part: asked again once it does.
    if (fs::exists(folder, ec)) known.emplace(folder, canonical);
    return canonical;
}

std::string DurableListPath(const std::string& cacheFolder) {
    return cacheFolder + ".durable";
}

// Brings the records to `cacheFolder`, reading its list of durable entries on first use.
void Select(EntryState& s, const std::string& cacheFolder) KEEL_REQUIRES(s.mutex) {
    if (s.durableLoaded && s.folder == cacheFolder) return;
    s.folder = cacheFolder;
    s.durableLoaded = true;
    s.durable.clear();
    s.pending.clear();
    s.keptPartials.clear();
    s.clean.clear();
    s.packaged.clear();
    s.listDue = false;
    std::ifstream in(DurableListPath(cacheFolder));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string key, word;
        FileStamp stamp;
        if (!std::getline(fields, key, '\t')) continue;
        if (fields.peek() == 'p') {  // "name/hash<TAB>packaged <stamp> <change time> <path>"
            PackagedEntry entry;
            if (fields >> word >> entry.stamp.inode >> entry.stamp.size >> entry.stamp.modified >>
                    entry.changed &&
                word == "packaged" && fields.get() == ' ' && std::getline(fields, entry.path) &&
                !entry.path.empty())
                s.packaged[key] = std::move(entry);
        } else if (fields.peek() == 'c') {  // "name<TAB>clean <hash> <folder time>"
            CleanFolder folder;
            std::string hash;
            if (fields >> word >> hash >> folder.modified && word == "clean" &&
                Hash128::Parse(hash)) {
                folder.kept = *Hash128::Parse(hash);
                folder.checked = true;
                s.clean[key] = folder;
            }
        } else if (fields >> stamp.inode >> stamp.size >> stamp.modified) {
            s.durable[key] = stamp;
        }
    }
}

// The list needs no flush for the cache's own entries: a list lost in a crash only costs a check
// of each entry, and it never names an entry before that entry is on disk. It is the only record
// of the packaged packages trusted in place, so a list that names new ones is flushed (`durably`).
// False when a durable write failed.
bool WriteDurableList(EntryState& s, bool durably) KEEL_REQUIRES(s.mutex) {
    std::string text;
    for (const auto& [key, stamp] : s.durable) {
        text += key + "\t" + std::to_string(stamp.inode) + " " + std::to_string(stamp.size) + " " +
                std::to_string(stamp.modified) + "\n";
    }
    for (auto it = s.clean.begin(); it != s.clean.end();) {
        auto& [name, folder] = *it;
        // A folder cleaned in the tick its last change came in is confirmed now, or forgotten.
        if (!folder.checked) {
            const auto now = FolderTime((fs::path(s.folder) / name).string());
            folder.checked = now && *now == folder.modified && IsPast(folder.modified);
        }
        if (!folder.checked || !s.durable.count(Key(name, folder.kept))) {
            it = s.clean.erase(it);
            continue;
        }
        text += name + "\tclean " + folder.kept.ToString() + " " + std::to_string(folder.modified) +
                "\n";
        ++it;
    }
    for (const auto& [key, entry] : s.packaged) {
        text += key + "\tpackaged " + std::to_string(entry.stamp.inode) + " " +
                std::to_string(entry.stamp.size) + " " + std::to_string(entry.stamp.modified) +
                " " + std::to_string(entry.changed) + " " + entry.path + "\n";
    }
    const std::string path = DurableListPath(s.folder);
    s.listDue = false;
    if (durably) {
        try {
            WriteFileAtomically(
                path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
            return true;
        } catch (const std::exception& e) {
            s.listDue = true;
            LogError(std::string("bundle cache: ") + e.what());
            return false;
        }
    }
    const std::string temp = path + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        if (!out) {
            std::error_code ec;
            fs::remove(temp, ec);
            return true;
        }
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
    return true;
}

// The packaged package trusted in place under `key`, when its file is still the one checked. A
// record of a file that changed stays until Verify checks the file again or drops it; one of a
// file that went is dropped.
const PackagedEntry* TrustedPackaged(EntryState& s, const std::string& key) KEEL_REQUIRES(s.mutex) {
    auto found = s.packaged.find(key);
    if (found == s.packaged.end()) return nullptr;
    struct stat st {};
    if (::stat(found->second.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        s.packaged.erase(found);
        return nullptr;
    }
    return PackagedOf(found->second.path, st) == found->second ? &found->second : nullptr;
}

// The file of the packaged package recorded under `key`, trusted or not; empty when none.
std::string PackagedPath(EntryState& s, const std::string& key) KEEL_REQUIRES(s.mutex) {
    auto found = s.packaged.find(key);
    return found == s.packaged.end() ? std::string() : found->second.path;
}

void Forget(EntryState& s, const std::string& key) KEEL_REQUIRES(s.mutex) {
    s.durable.erase(key);
    s.pending.erase(key);
    s.packaged.erase(key);
}

// Erases the records of `name` (keys "name/hash") from `map`, all but `keep` when one is given:
// one range of the map, so that a launch of many packages does not walk them all for each.
template <class Map>
void ErasePackage(Map& map, const std::string& name, const std::string* keep = nullptr) {
    const std::string prefix = name + "/";
    for (auto it = map.lower_bound(prefix); it != map.end() && it->first.starts_with(prefix);)
        it = keep && it->first == *keep ? std::next(it) : map.erase(it);
}

void ForgetPackage(EntryState& s, const std::string& name) KEEL_REQUIRES(s.mutex) {
    ErasePackage(s.durable, name);
    ErasePackage(s.pending, name);
    ErasePackage(s.packaged, name);
    s.clean.erase(name);
}

void CheckName(const std::string& name) {
    if (!IsValidPackageName(name))
        throw ArgumentError("name", "\"" + name + "\" is not a valid package name");
}

bool IsEntryFileName(const std::string& file) {
    return file.size() == 32 && Hash128::Parse(file).has_value();
}

}  // namespace

std::string BundleCache::CacheFolder() {
    std::string base;
    {
        FolderState& f = Folder();
        MutexLock lock(f.mutex);
        base = f.dataFolder;
    }
    if (base.empty()) base = Application::persistentDataPath();
    if (base.empty()) base = ".";
    FolderState& f = Folder();
    MutexLock lock(f.mutex);
    if (f.base != base || f.cacheFolder.empty()) {
        f.cacheFolder = (fs::path(base) / "BundleCache").lexically_normal().string();
        f.base = base;
    }
    return f.cacheFolder;
}

void BundleCache::SetDataFolder(std::string folder) {
    FolderState& f = Folder();
    MutexLock lock(f.mutex);
    f.dataFolder = std::move(folder);
}

bool BundleCache::writable() {
    const std::string folder = CacheFolder();
    std::error_code ec;
    return fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK) == 0;
}

bool BundleCache::ready() {
    // Asked before every package request: a folder already looked at in this process is not
    // looked at again (writers make a folder that went missing meanwhile, MakeEntryFolder).
    const std::string folder = CacheFolder();
    {
        FolderState& f = Folder();
        MutexLock lock(f.mutex);
        if (f.lookedAt == folder) return true;
    }
    LookAt(folder);
    return true;
}

void BundleCache::LookAt(const std::string& folder) {
    {
        FolderState& f = Folder();
        MutexLock lock(f.mutex);
        f.lookedAt = folder;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (writable()) return;
    EntryState& s = Entries();
    MutexLock lock(s.mutex);
    if (s.warnedFolders.insert(folder).second) {
        LogWarning("bundle cache " + folder + " cannot be used (" +
                   (ec ? ec.message() : std::string(std::strerror(EACCES))) +
                   "): packages are loaded without being stored");
    }
}

std::vector<std::string> BundleCache::GetAllCachePaths() {
    const std::string folder = CacheFolder();
    LookAt(folder);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return {};
    return {folder};
}

bool BundleCache::ClearCache() {
    const std::string folder = CacheFolder();
    EntryState& s = Entries();
    MutexLock lock(s.mutex);
    Select(s, folder);
    s.durable.clear();
    s.pending.clear();
    s.clean.clear();
    s.packaged.clear();  // their files are the installed program's: left alone
    s.listDue = false;
    std::error_code ec;
    fs::remove(DurableListPath(folder), ec);
    if (!fs::exists(folder, ec)) return true;
    bool ok = true;
    for (auto& item : fs::directory_iterator(folder, ec)) {
        std::error_code rec;
        fs::remove_all(item.path(), rec);
        if (rec) ok = false;
    }
    FlushFolder(folder);
    return ok && !ec;
}

std::string BundleCache::EntryPath(const std::string& name, const Hash128& hash) {
    CheckName(name);
    return (fs::path(CacheFolder()) / name / hash.ToString()).string();
}

std::string BundleCache::EntryFile(const std::string& name, const Hash128& hash) {
    std::string path = EntryPath(name, hash);
    EntryState& s = Entries();
    MutexLock lock(s.mutex);
    Select(s, CacheFolder());
    const std::string packaged = PackagedPath(s, Key(name, hash));
    return packaged.empty() ? path : packaged;
}

std::string BundleCache::PartialPath(const std::string& name, const Hash128& hash) {
    CheckName(name);
    return (fs::path(CacheFolder()) / name / (hash.ToString() + ".part")).string();
}

bool BundleCache::IsVersionCached(const std::string& name, const Hash128& hash) {
    if (!IsValidPackageName(name)) return false;
    {
        EntryState& s = Entries();
        MutexLock lock(s.mutex);
        Select(s, CacheFolder());
        const std::string key = Key(name, hash);
        if (TrustedPackaged(s, key) || !PackagedPath(s, key).empty()) return true;
    }
    std::error_code ec;
    return fs::is_regular_file(EntryPath(name, hash), ec);
}

std::vector<Hash128> BundleCache::GetCachedVersions(const std::string& name) {
    std::vector<Hash128> out;
    if (!IsValidPackageName(name)) return out;
    std::error_code ec;
    fs::path folder = fs::path(CacheFolder()) / name;
    for (auto& item : fs::directory_iterator(folder, ec)) {
        std::string file = item.path().filename().string();
        if (IsEntryFileName(file) && item.is_regular_file(ec)) out.push_back(*Hash128::Parse(file));
    }
    {
        EntryState& s = Entries();
        MutexLock lock(s.mutex);
        Select(s, CacheFolder());
        const std::string prefix = name + "/";
        for (auto it = s.packaged.lower_bound(prefix);
             it != s.packaged.end() && it->first.starts_with(prefix); ++it) {
            const auto hash = Hash128::Parse(std::string_view(it->first).substr(prefix.size()));
            if (hash && std::find(out.begin(), out.end(), *hash) == out.end()) out.push_back(*hash);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

void BundleCache::KeepPartial(const CachedPackage& package) {
    if (!IsValidPackageName(package.name)) return;
    EntryState& s = Entries();
    MutexLock lock(s.mutex);
    Select(s, CacheFolder());
    s.keptPartials.insert(Key(package.name, package.hash));
}

bool BundleCache::ClearOtherCachedVersions(const std::string& name, const Hash128& keep) {
    if (!IsValidPackageName(name)) return false;
    const std::string cache = CacheFolder();
    EntryState& s = Entries();
    MutexLock lock(s.mutex);
    Select(s, cache);
    const std::string kept = keep.ToString();
    const std::string keptKey = name + "/" + kept;
    ErasePackage(s.packaged, name, &keptKey);
    std::error_code ec;
    const fs::path folder = fs::path(cache) / name;
    const auto folderTime = FolderTime(folder.string());
    if (!folderTime) {  // nothing of this package is stored in the cache folder
        s.clean.erase(name);
        return true;
    }
    if (auto known = s.clean.find(name); known != s.clean.end() && known->second.kept == keep &&
                                         known->second.checked &&
                                         *folderTime == known->second.modified)
        return true;  // nothing was added or removed since it held only `keep`
    bool ok = true;
    bool others = false;  // something besides the kept entry stays
    for (auto& item : fs::directory_iterator(folder, ec)) {
        const std::string file = item.path().filename().string();
        // Other entries and their partial downloads go; the kept version's files stay, and so
        // does a partial download that a later request of this run is to resume.
        if (file.starts_with(kept)) {
            others = others || file != kept;
            continue;
        }
        const std::string version = file.substr(0, 32);
        if (file.ends_with(".part") && s.keptPartials.count(name + "/" + version)) {
            others = true;
            continue;
        }
        std::error_code rec;
        fs::remove_all(item.path(), rec);
        if (rec) ok = false;
        if (IsEntryFileName(file)) Forget(s, name + "/" + file);
    }
    s.clean.erase(name);
    if (const auto time = FolderTime(folder.string()); ok && !ec && !others && time)
        s.clean[name] = CleanFolder{keep, *time, IsPast(*time)};
    return ok;
}

bool BundleCache::ClearCachedVersion(const std::string& name, const Hash128& hash) {
    if (!IsValidPackageName(name)) return false;
    const std::string entry = EntryPath(name, hash);
    const std::string partial = PartialPath(name, hash);
    EntryState& s = Entries();
    MutexLock lock(s.mutex);
    Select(s, CacheFolder());
    // Forgetting and removing share one lock, so a commit of the same version falls wholly before
    // or after both. The result speaks of the entry alone: with just a partial file there, it is
    // false.
    Forget(s, Key(name, hash));
    std::error_code ec;
    const bool removed = fs::remove(entry, ec);
    fs::remove(partial, ec);
    return removed;
}

bool BundleCache::ClearAllCachedVersions(const std::string& name) {
    if (!IsValidPackageName(name)) return false;
    const std::string cache = CacheFolder();
    EntryState& s = Entries();
    MutexLock lock(s.mutex);
    Select(s, cache);
    ForgetPackage(s, name);
    std::error_code ec;
    // Takes partial files along, kept ones too. A folder that does not exist is no error, so the
    // result is then true.
    fs::remove_all(fs::path(cache) / name, ec);
    return !ec;
}

bool BundleCache::IsTrusted(const std::string& name, const Hash128& hash) {
    if (!IsValidPackageName(name)) return false;
    const std::string key = Key(name, hash);
    {
        EntryState& s = Entries();
        MutexLock lock(s.mutex);
        Select(s, CacheFolder());
        if (TrustedPackaged(s, key)) return true;
    }
    const std::string entry = EntryPath(name, hash);
    const auto stamp = StampOf(entry);
    if (!stamp) return false;
    EntryState& s = Entries();
    MutexLock lock(s.mutex);
    Select(s, CacheFolder());
    if (auto p = s.pending.find(key); p != s.pending.end() && p->second == *stamp) return true;
    auto d = s.durable.find(key);
    return d != s.durable.end() && d->second == *stamp;
}

bool BundleCache::Verify(const std::string& name, const Hash128& hash) {
    if (!IsValidPackageName(name)) return false;
    if (IsTrusted(name, hash)) return true;
    std::string source;
    {
        EntryState& s = Entries();
        MutexLock lock(s.mutex);
        Select(s, CacheFolder());
        source = PackagedPath(s, Key(name, hash));
    }
    if (!source.empty()) return VerifyPackaged(source, name, hash);
    const std::string entry = EntryPath(name, hash);
    const auto stamp = StampOf(entry);
    bool sound = false;
    if (stamp) {
        try {
            sound = Hash128::ComputeFile(entry) == hash;
        } catch (const std::exception&) {
            sound = false;
        }
    }
    if (!sound) {
        if (stamp) LogWarning("bundle cache entry " + Key(name, hash) + " is damaged: dropped");
        ClearCachedVersion(name, hash);
        return false;
    }
    EntryState& s = Entries();
    MutexLock lock(s.mutex);
    Select(s, CacheFolder());
    s.pending[Key(name, hash)] = *stamp;
    return true;
}

std::optional<BundleCache::OpenedEntry> BundleCache::OpenEntry(const std::string& name,
                                                               const Hash128& hash) {
    if (!IsValidPackageName(name)) return std::nullopt;
    std::string entry = EntryPath(name, hash);
    {
        EntryState& s = Entries();
        MutexLock lock(s.mutex);
        Select(s, CacheFolder());
        if (const PackagedEntry* packaged = TrustedPackaged(s, Key(name, hash)))
            entry = packaged->path;
    }
    OpenedEntry opened;
    try {
        opened.package = Package::LoadFromFile(entry);
    } catch (const std::exception& e) {
        // A damaged entry (disk fault) is dropped and fetched again.
        LogWarning(std::string("bundle cache entry dropped: ") + e.what());
        ClearCachedVersion(name, hash);
        return std::nullopt;
    }
    DropWhenDamaged(*opened.package, {name, hash});
    std::error_code ec;
    opened.size = opened.package->sizeOnDisk();
    return opened;
}

// The callback holds copies of the name and hash because it can run long after `entry` is gone;
// OpenEntry passes a temporary that ends with its statement.
void BundleCache::DropWhenDamaged(Package& package, const CachedPackage& entry) {
    package.SetOnDamaged([name = entry.name, hash = entry.hash] {
        LogWarning("bundle cache entry " + Key(name, hash) +
                   " is damaged: dropped, the next request fetches it again");
        ClearCachedVersion(name, hash);
    });
}

bool BundleCache::MakeDurable() {
    const std::string cache = CacheFolder();
    EntryState& s = Entries();
    MutexLock lock(s.mutex);
    Select(s, cache);
    if (s.pending.empty()) return !s.listDue || WriteDurableList(s, true);
    const int fd = ::open(cache.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::syncfs(fd) != 0) {
        const int error = errno;
        if (fd >= 0) ::close(fd);
        LogError("bundle cache: cannot flush the new entries to disk: " +
                 std::string(std::strerror(error)));
        return false;
    }
    ::close(fd);
    for (auto& [key, stamp] : s.pending)
        s.durable[key] = stamp;
    s.pending.clear();
    return WriteDurableList(s, s.listDue);
}

size_t BundleCache::pendingCount() {
    EntryState& s = Entries();
    MutexLock lock(s.mutex);
    Select(s, CacheFolder());
    return s.pending.size();
}

bool BundleCache::MakeEntryFolder(const std::string& name) {
    CheckName(name);
    const std::string cache = CacheFolder();
    const std::string folder = (fs::path(cache) / name).string();
    // The first mkdir fails with ENOENT when the cache folder is missing; that folder is then made
    // and mkdir tried once more. A folder already there gives false, and another kind of file by
    // that name is reported as ENOTDIR.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::mkdir(folder.c_str(), 0755) == 0) return true;
        if (errno == EEXIST) {
            std::error_code ec;
            if (fs::is_directory(folder, ec)) return false;
            errno = ENOTDIR;
            break;
        }
        if (errno != ENOENT || attempt > 0) break;
        std::error_code ec;
        fs::create_directories(cache, ec);  // first use: the cache folder itself is missing
    }
    throw IOError("cannot make the bundle cache folder " + folder + ": " + std::strerror(errno));
}

void BundleCache::FlushCacheFolder() {
    FlushFolder(CacheFolder());
}

void BundleCache::CommitEntry(const std::string& tempFile, const std::string& name,
                              const Hash128& hash) {
    CheckName(name);
    const std::string cache = CacheFolder();
    const fs::path target = fs::path(cache) / name / hash.ToString();
    EntryState& s = Entries();
    MutexLock lock(s.mutex);
    Select(s, cache);
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    // No flush here: the barrier before the cache record pays for every entry at once, and until
    // then a crash can only leave an entry that is checked before use.
    if (::rename(tempFile.c_str(), target.c_str()) != 0) {
        const int error = errno;
        struct stat st {};
        const uint64_t size = ::stat(tempFile.c_str(), &st) == 0 ? st.st_size : 0;
        throw IOError("cannot store " + name + " in the bundle cache: " +
                      (IsNoSpace(error) ? DiskFullText(name, size, cache) : std::strerror(error)));
    }
    const std::string key = Key(name, hash);
    s.durable.erase(key);
    if (auto stamp = StampOf(target.string())) s.pending[key] = *stamp;
}

bool BundleCache::VerifyPackaged(const std::string& source, const std::string& name,
                                 const Hash128& hash) {
    // A packaged file that changed since it was checked (an update of the installed program
    // rewrote it) is checked again where it lies; the stamp is taken before it is read.
    struct stat before {};
    bool sound = ::stat(source.c_str(), &before) == 0 && S_ISREG(before.st_mode);
    try {
        sound = sound && Hash128::ComputeFile(source) == hash;
    } catch (const std::exception&) {
        sound = false;
    }
    if (sound && TrustPackaged(source, before, name, hash)) return true;
    LogWarning("packaged package " + source + " no longer holds " + Key(name, hash) +
               ": not trusted");
    EntryState& s = Entries();
    MutexLock lock(s.mutex);
    Select(s, CacheFolder());
    s.packaged.erase(Key(name, hash));
    s.listDue = true;
    return false;
}

bool BundleCache::TrustPackaged(const std::string& source, const struct stat& checked,
                                const std::string& name, const Hash128& hash) {
    if (!IsValidPackageName(name) || !S_ISREG(checked.st_mode)) return false;
    // A file changed in the clock tick that is still running could change again with the same
    // time: only one whose last change lies in the past is trusted by its stamp.
    const PackagedEntry probe = PackagedOf(source, checked);
    if (!IsPast(probe.changed) || !IsPast(probe.stamp.modified)) return false;
    std::error_code ec;
    const std::string path = fs::absolute(source, ec).lexically_normal().string();
    // The list holds one entry a line.
    if (ec || path.find('\n') != std::string::npos) return false;
    EntryState& s = Entries();
    MutexLock lock(s.mutex);
    Select(s, CacheFolder());
    const std::string key = Key(name, hash);
    s.durable.erase(key);
    s.pending.erase(key);
    s.packaged[key] = PackagedOf(path, checked);
    s.listDue = true;
    return true;
}

bool BundleCache::IsInsideCache(const std::string& location, std::string* relative) {
    std::string path = location;
    if (path.rfind("file://", 0) == 0) path = path.substr(7);
    if (path.find("://") != std::string::npos) return false;
    std::error_code ec;
    const fs::path cache = CanonicalFolder(CacheFolder());
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return false;
    // A file name that is no link resolves with its folder: a packaged asset's folder is worked
    // out once, not for each of its packages.
    struct stat st {};
    fs::path target = ::lstat(absolute.c_str(), &st) == 0 && S_ISLNK(st.st_mode)
                          ? fs::weakly_canonical(absolute, ec)
                          : (CanonicalFolder(absolute.parent_path().string()) / absolute.filename())
                                .lexically_normal();
    if (ec) return false;
    // Both are normal forms: a path whose text does not begin with the cache folder's is not
    // inside it, which spares the lexical walk for every package that lies elsewhere.
    if (!target.native().starts_with(cache.native())) return false;
    auto rel = target.lexically_relative(cache);
    if (rel.empty() || *rel.begin() == "..") return false;
    if (relative) *relative = rel == "." ? std::string() : rel.string();
    return true;
}

}  // namespace keel::engine
