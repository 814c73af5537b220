#include "engine/bundle/BundleEntryWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>

#include "engine/Errors.h"
#include "engine/FileWrite.h"
#include "engine/ThreadSafety.h"

namespace keel::engine {

namespace {

// The partial files some writer holds: two requests for one entry never share a file.
struct PartialRegistry {
    Mutex mutex;
    std::set<std::string> inUse KEEL_GUARDED_BY(mutex);
};

PartialRegistry& Partials() {
    static PartialRegistry registry;
    return registry;
}

std::atomic<uint64_t> privateCounter{0};

}  // namespace

BundleEntryWriter::BundleEntryWriter(CachedPackage entry) : id(std::move(entry)) {
    path = BundleCache::PartialPath(id.name, id.hash);
    PartialRegistry& r = Partials();
    MutexLock lock(r.mutex);
    if (r.inUse.insert(path).second) {
        claimed = true;
    } else {
        // Another request fills the shared partial file: this one writes its own, not resumed.
        path += "." + std::to_string(::getpid()) + "." + std::to_string(++privateCounter);
    }
}

BundleEntryWriter::~BundleEntryWriter() {
    Close();
    if (!claimed) {
        ::unlink(path.c_str());  // a private file is never resumed
        return;
    }
    PartialRegistry& r = Partials();
    MutexLock lock(r.mutex);
    r.inUse.erase(path);
}

void BundleEntryWriter::Close() {
    if (file >= 0) ::close(file);
    file = -1;
}

uint64_t BundleEntryWriter::Resume() {
    if (!claimed || file >= 0) return 0;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return 0;
    // A file with another name too (an entry is a packaged asset's link) is never written through.
    if (st.st_nlink != 1) return 0;
    file = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    return file >= 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool BundleEntryWriter::Create(std::string& warning, std::string& error) {
    Close();
    try {
        BundleCache::MakeEntryFolder(id.name);
        ::unlink(path.c_str());  // a file with another name too is not emptied through
        file = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (file < 0)
            throw IOError("cannot write to the bundle cache: " + std::string(std::strerror(errno)));
        named = true;
        return true;
    } catch (const std::exception& e) {
        warning = std::string(e.what()) + "; " + id.name + " is loaded without being stored";
    }
    named = false;
    file = OpenUnnamedTempFile();
    if (file >= 0) return true;
    error = "cannot create a temporary file: " + std::string(std::strerror(errno));
    return false;
}

bool BundleEntryWriter::Truncate() {
    return file >= 0 && ::ftruncate(file, 0) == 0;
}

std::string BundleEntryWriter::readablePath() const {
    // For descriptor 7 this is /proc/self/fd/7, which works only until Close.
    return named ? path : "/proc/self/fd/" + std::to_string(file);
}

void BundleEntryWriter::Commit() {
    if (!named) return;
    BundleCache::CommitEntry(path, id.name, id.hash);
}

void BundleEntryWriter::Drop() {
    Close();
    if (named) ::unlink(path.c_str());
}

}  // namespace keel::engine
