#include "engine/bundle/BundleCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "engine/Application.h"
#include "engine/Errors.h"

namespace fs = std::filesystem;

namespace keel::engine {

namespace {
std::mutex& CacheMutex() {
    static std::mutex m;
    return m;
}
std::mutex& FolderMutex() {
    static std::mutex m;
    return m;
}
std::string& DataFolderOverride() {
    static std::string folder;
    return folder;
}

void FlushFolder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void CheckName(const std::string& name) {
    if (!BundleCache::IsValidPackageName(name))
        throw ArgumentError("name", "\"" + name + "\" is not a valid package name");
}

// The folder, made when missing; empty when it cannot be made.
std::string EnsureFolder() {
    std::string folder = BundleCache::CacheFolder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder, ec)) return {};
    return folder;
}

bool IsEntryFileName(const std::string& file) {
    return file.size() == 32 && Hash128::Parse(file).has_value();
}
}  // namespace

std::string BundleCache::CacheFolder() {
    std::string base;
    {
        std::lock_guard lock(FolderMutex());
        base = DataFolderOverride();
    }
    if (base.empty()) base = Application::persistentDataPath();
    if (base.empty()) base = ".";
    return (fs::path(base) / "BundleCache").lexically_normal().string();
}

void BundleCache::SetDataFolder(std::string folder) {
    std::lock_guard lock(FolderMutex());
    DataFolderOverride() = std::move(folder);
}

bool BundleCache::ready() {
    std::string folder = EnsureFolder();
    return !folder.empty() && ::access(folder.c_str(), W_OK) == 0;
}

std::vector<std::string> BundleCache::GetAllCachePaths() {
    if (!ready()) return {};
    return {CacheFolder()};
}

bool BundleCache::ClearCache() {
    std::lock_guard lock(CacheMutex());
    std::error_code ec;
    fs::path folder = CacheFolder();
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

bool BundleCache::IsValidPackageName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.size() > 255) return false;
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

std::string BundleCache::EntryPath(const std::string& name, const Hash128& hash) {
    CheckName(name);
    return (fs::path(CacheFolder()) / name / hash.ToString()).string();
}

std::string BundleCache::PartialPath(const std::string& name, const Hash128& hash) {
    CheckName(name);
    return (fs::path(CacheFolder()) / name / (hash.ToString() + ".part")).string();
}

bool BundleCache::IsVersionCached(const std::string& name, const Hash128& hash) {
    if (!IsValidPackageName(name)) return false;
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
    std::sort(out.begin(), out.end());
    return out;
}

bool BundleCache::ClearOtherCachedVersions(const std::string& name, const Hash128& keep) {
    if (!IsValidPackageName(name)) return false;
    std::lock_guard lock(CacheMutex());
    std::error_code ec;
    fs::path folder = fs::path(CacheFolder()) / name;
    bool ok = true;
    const std::string kept = keep.ToString();
    for (auto& item : fs::directory_iterator(folder, ec)) {
        std::string file = item.path().filename().string();
        // Other entries and their partial downloads go; the kept version's files stay.
        if (file == kept || file.rfind(kept, 0) == 0) continue;
        std::error_code rec;
        fs::remove_all(item.path(), rec);
        if (rec) ok = false;
    }
    FlushFolder(folder);
    return ok;
}

bool BundleCache::ClearCachedVersion(const std::string& name, const Hash128& hash) {
    if (!IsValidPackageName(name)) return false;
    std::lock_guard lock(CacheMutex());
    std::error_code ec;
    bool removed = fs::remove(EntryPath(name, hash), ec);
    fs::remove(PartialPath(name, hash), ec);
    return removed;
}

bool BundleCache::ClearAllCachedVersions(const std::string& name) {
    if (!IsValidPackageName(name)) return false;
    std::lock_guard lock(CacheMutex());
    std::error_code ec;
    fs::remove_all(fs::path(CacheFolder()) / name, ec);
    return !ec;
}

bool BundleCache::MakeEntryFolder(const std::string& name) {
    CheckName(name);
    const std::string cache = CacheFolder();
    const std::string folder = (fs::path(cache) / name).string();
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
    std::lock_guard lock(CacheMutex());
    fs::path target = fs::path(CacheFolder()) / name / hash.ToString();
    std::error_code ec;
    const bool newFolder = fs::create_directories(target.parent_path(), ec);
    // The temporary file is already flushed: the rename can only make a whole entry visible.
    if (::rename(tempFile.c_str(), target.c_str()) != 0) {
        throw IOError("cannot store " + name + " in the bundle cache: " + std::strerror(errno));
    }
    FlushFolder(target.parent_path());
    if (newFolder) FlushFolder(target.parent_path().parent_path());
}

bool BundleCache::IsInsideCache(const std::string& location, std::string* relative) {
    std::string path = location;
    if (path.rfind("file://", 0) == 0) path = path.substr(7);
    if (path.find("://") != std::string::npos) return false;
    std::error_code ec;
    fs::path cache = fs::weakly_canonical(fs::absolute(CacheFolder(), ec), ec);
    fs::path target = fs::weakly_canonical(fs::absolute(path, ec), ec);
    if (ec) return false;
    auto rel = target.lexically_relative(cache);
    if (rel.empty() || *rel.begin() == "..") return false;
    if (relative) *relative = rel == "." ? std::string() : rel.string();
    return true;
}

}  // namespace keel::engine
