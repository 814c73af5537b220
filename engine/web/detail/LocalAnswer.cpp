#include "engine/web/detail/LocalAnswer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <span>

#include "engine/package/Crc32.h"
#include "engine/package/Package.h"
#include "engine/web/Location.h"
#include "engine/web/PackagedPrecheck.h"
#include "engine/web/detail/BodyChecker.h"

namespace fs = std::filesystem;

namespace keel::engine::detail {

using Result = WebRequest::Result;
using location::LocalPath;

namespace {

// A hashed request with the entry the cache holds; false when it holds none that opens.
bool AnswerFromCache(WebTransfer& t) {
    // An entry not known durable is checked first (Verify drops a damaged one). Whether there is
    // one at all is asked first: the first start asks for none of the packages it is given.
    if (!BundleCache::IsVersionCached(t.cacheName, t.hash) ||
        !(BundleCache::IsTrusted(t.cacheName, t.hash) || BundleCache::Verify(t.cacheName, t.hash)))
        return false;
    auto opened = BundleCache::OpenEntry(t.cacheName, t.hash);
    if (!opened) return false;
    t.package = std::move(opened->package);
    t.received = opened->size;
    t.expected = opened->size;
    t.fromCache = true;
    t.result = Result::Success;
    MarkDone(t);
    return true;
}

// Feeds the whole file at `path`, a regular file of at most t's bound, to t's checks; `before`
// receives what the file was before it was read. False when it cannot be read.
bool FeedChecks(WebTransfer& t, const std::string& path, struct stat& before) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    if (::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode) ||
        (t.maxBytes > 0 && static_cast<uint64_t>(before.st_size) > t.maxBytes)) {
        ::close(fd);
        return false;
    }
    uint8_t buffer[1 << 16];
    uint64_t size = 0;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            ResetChecks(t);
            return false;
        }
        if (n == 0) break;
        std::span<const uint8_t> piece(buffer, static_cast<size_t>(n));
        t.hasher.Update(piece);
        if (t.crc != 0) t.runningCrc = Crc32(piece, t.runningCrc);
        size += static_cast<uint64_t>(n);
    }
    ::close(fd);
    if (size != static_cast<uint64_t>(before.st_size)) {  // it changed while it was read
        ResetChecks(t);
        return false;
    }
    t.written.store(size, std::memory_order_relaxed);
    t.checked = size;
    t.received = size;
    t.expected = size;
    return true;
}

// The same file, unchanged since its stamp was taken.
bool SameStamp(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Takes the check made ahead of t (PackagedPrecheck) when it found the bytes t asks for in a file
// that has not changed since; `before` receives its stamp. False when there is none such: the
// file is checked here then, which also words the error of one that does not match.
bool TakeCheckedAhead(WebTransfer& t, const std::string& path, struct stat& before) {
    const auto ahead = PackagedPrecheck::Take(path, t.cacheName, t.hash);
    struct stat now {};
    if (!ahead || ahead->hash != t.hash || (t.crc != 0 && ahead->crc != t.crc) ||
        (t.maxBytes > 0 && ahead->size > t.maxBytes) || ::stat(path.c_str(), &now) != 0 ||
        !SameStamp(now, ahead->before))
        return false;
    before = ahead->before;
    t.written.store(ahead->size, std::memory_order_relaxed);
    t.checked = ahead->size;
    t.received = ahead->size;
    t.expected = ahead->size;
    return true;
}

// A hashed request for a packaged asset: checked, trusted by the cache where it lies (nothing is
// written for it but, at the barrier, the list that names it) and opened. False when it cannot
// be read or recorded: the network thread copies it then.
bool StoreLocal(WebTransfer& t) {
    const std::string path = LocalPath(t.url);
    if (BundleCache::IsInsideCache(path)) {
        Fail(t, Result::ConnectionError,
             "package " + t.cacheName + " (" + t.hash.ToString() +
                 ") is not in the bundle cache, and the cache folder is no location to fetch from");
        return true;
    }
    struct stat checked {};
    if (!TakeCheckedAhead(t, path, checked)) {
        if (!FeedChecks(t, path, checked)) return false;
        if (auto error = ChecksFailed(t)) {
            Fail(t, Result::DataProcessingError, *error);  // never stored
            return true;
        }
    }
    if (!BundleCache::TrustPackaged(path, checked, t.cacheName, t.hash)) {
        ResetChecks(t);
        return false;
    }
    try {
        t.package = Package::LoadFromFile(path);
    } catch (const std::exception& e) {
        BundleCache::ClearCachedVersion(t.cacheName, t.hash);
        Fail(t, Result::DataProcessingError, e.what());
        return true;
    }
    BundleCache::DropWhenDamaged(*t.package, {t.cacheName, t.hash});
    t.result = Result::Success;
    MarkDone(t);
    return true;
}

// A GET of a local file, read whole; false when it is no readable file (or too long).
bool ReadLocal(WebTransfer& t) {
    const std::string path = LocalPath(t.url);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              (t.maxBytes == 0 || static_cast<uint64_t>(st.st_size) <= t.maxBytes);
    std::vector<uint8_t> body(ok ? static_cast<size_t>(st.st_size) : 0);
    size_t at = 0;
    while (ok && at < body.size()) {
        const ssize_t n = ::read(fd, body.data() + at, body.size() - at);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) at += static_cast<size_t>(n);
    }
    ::close(fd);
    if (!ok) return false;
    t.received = body.size();
    t.expected = body.size();
    t.body = std::move(body);
    t.result = Result::Success;
    MarkDone(t);
    return true;
}

}  // namespace

bool AnswerAtOnce(WebTransfer& t) {
    if (!t.earlyError.empty()) return false;
    const bool local =
        !location::IsRemote(t.url) && (!location::HasScheme(t.url) || location::IsFileUrl(t.url));
    try {
        switch (t.kind) {
            case TransferKind::HashedPackage:
                return AnswerFromCache(t) || (local && StoreLocal(t));
            case TransferKind::Package:
                if (!local) return false;
                OpenLocalPackage(t);
                return true;
            case TransferKind::Plain:
                return local && t.method == WebRequest::Method::Get && ReadLocal(t);
        }
    } catch (const std::exception& e) {
        Fail(t, Result::DataProcessingError, e.what());
        return true;
    }
    return false;
}

void OpenLocalPackage(WebTransfer& t) {
    std::string path = LocalPath(t.url);
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return Fail(t, Result::ConnectionError, "Cannot open package file " + path);
    if (t.crc != 0) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return Fail(t, Result::ConnectionError, "Cannot open package file " + path);
        uint8_t buffer[1 << 16];
        uint32_t crc = 0;
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            crc = Crc32(std::span<const uint8_t>(buffer, static_cast<size_t>(n)), crc);
        }
        ::close(fd);
        if (crc != t.crc) return Fail(t, Result::DataProcessingError, CrcMessage(t, crc));
    }
    try {
        t.package = Package::LoadFromFile(path);
    } catch (const std::exception& e) {
        return Fail(t, Result::DataProcessingError, e.what());
    }
    uint64_t size = fs::file_size(path, ec);
    t.received = size;
    t.expected = size;
    t.result = Result::Success;
    Publish(t);
}

}  // namespace keel::engine::detail
