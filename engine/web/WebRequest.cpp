#include "engine/web/WebRequest.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "engine/AsciiCase.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/package/Package.h"

namespace fs = std::filesystem;

namespace keel::engine {

namespace detail {

enum class TransferKind { Plain, Package, HashedPackage };

struct WebTransfer : std::enable_shared_from_this<WebTransfer> {
    // Set on the main thread before Send; read-only afterwards.
    WebRequest::Method method = WebRequest::Method::Get;
    std::string url;
    std::vector<std::pair<std::string, std::string>> form;
    std::vector<std::string> requestHeaders;
    long timeoutSeconds = 0;
    uint64_t maxBodyBytes = 0;  // text and bytes bodies: longer fails the request (0: no limit)
    TransferKind kind = TransferKind::Plain;
    uint32_t crc = 0;
    Hash128 hash;
    std::string cacheName;   // hashed requests: the name the entry is kept under
    std::string earlyError;  // a request that fails before it starts (bad package name)

    // Shared with the main thread.
    std::atomic<uint64_t> received{0};
    std::atomic<uint64_t> expected{0};
    std::atomic<bool> done{false};
    std::atomic<bool> abortRequested{false};
    mutable std::mutex waitMutex;
    mutable std::condition_variable waitCv;

    // Written before `done` (by the network or the checker thread), read by the main thread
    // after it.
    WebRequest::Result result = WebRequest::Result::InProgress;
    std::string error;
    long status = 0;
    std::string statusLine;
    std::map<std::string, std::string> headers;
    std::vector<uint8_t> body;
    std::shared_ptr<Package> package;
    bool fromCache = false;

    // Network thread only.
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::string postFields;
    char curlError[CURL_ERROR_SIZE] = {};
    int fd = -1;                // package body file
    std::string filePath;       // its path (hashed: the partial file); empty for an unnamed file
    bool filePending = false;   // the body file is made once the request is on its way
    bool holdsPartial = false;  // this transfer owns the entry's partial file
    uint64_t resumeFrom = 0;
    bool bodyStarted = false;
    bool writeFailed = false;
    std::string writeError;
    bool bodyTooLarge = false;
    bool retriedWithoutRange = false;
    bool badRange = false;

    // Package bodies: the file holds `written` bytes from offset 0 (resumed bytes included);
    // the network thread moves it on, the checker thread follows (BodyChecker).
    std::atomic<uint64_t> written{0};
    // The checker's while it holds the transfer; the network thread's otherwise (before the
    // first piece, and after BodyChecker::Forget).
    uint64_t checked = 0;  // bytes of the file fed to the checks
    Hash128Builder hasher;
    uint32_t runningCrc = 0;
    std::string readError;          // the file could not be read back
    bool flushCacheFolder = false;  // the package folder is new: its parent needs a flush
    // Guarded by the checker's mutex.
    bool queued = false;
    bool complete = false;  // the whole body is in the file
};

}  // namespace detail

using detail::TransferKind;
using detail::WebTransfer;
using Result = WebRequest::Result;

namespace {

bool IsRemote(const std::string& url) {
    return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
}
bool IsFileUrl(const std::string& url) {
    return url.rfind("file://", 0) == 0;
}
bool HasScheme(const std::string& url) {
    auto p = url.find("://");
    if (p == std::string::npos || p == 0) return false;
    for (size_t i = 0; i < p; ++i)
        if (!std::isalnum(static_cast<unsigned char>(url[i]))) return false;
    return true;
}

std::string PercentDecode(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The local path of a plain path or file URL.
std::string LocalPath(const std::string& url) {
    if (IsFileUrl(url)) {
        std::string rest = url.substr(7);
        if (rest.rfind("localhost/", 0) == 0) rest = rest.substr(9);
        return PercentDecode(rest);
    }
    return url;
}

std::string FileUrl(const std::string& path) {
    std::error_code ec;
    std::string abs = fs::absolute(path, ec).lexically_normal().string();
    std::string out = "file://";
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : abs) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The last path segment of a location, without query or fragment.
std::string LastSegment(const std::string& url) {
    std::string path = url;
    if (IsRemote(url)) {
        auto cut = path.find_first_of("?#");
        if (cut != std::string::npos) path.resize(cut);
        path = PercentDecode(path);
    } else {
        path = LocalPath(url);
    }
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool WriteAt(int fd, const void* data, size_t size, uint64_t offset) {
    auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// An unnamed temporary file for a body that is not kept (unhashed package downloads).
int UnnamedTempFile() {
    std::error_code ec;
    std::string dir = fs::temp_directory_path(ec).string();
    if (dir.empty()) dir = "/tmp";
    int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    std::string tmpl = dir + "/keel-body-XXXXXX";
    fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(tmpl.c_str());
    return fd;
}

void ResetChecks(WebTransfer& t) {
    t.written.store(0, std::memory_order_relaxed);
    t.checked = 0;
    t.hasher.Finish();
    t.runningCrc = 0;
    t.readError.clear();
}

// Checks package bodies while they arrive. The network thread writes each piece to the body
// file and moves `written` on; this thread reads the new bytes back (from the page cache) and
// feeds the SHA-256 and the CRC, so hashing runs beside receiving instead of between the
// pieces, and the final check waits only for the last piece. Memory is one buffer whatever the
// body size; a checker that lags only delays the end of its transfer. When the network thread
// marks a body complete, the checker feeds the rest and then finishes the transfer here (the
// checks, the flush, the commit), off the network thread.
class BodyChecker {
public:
    using Finish = std::function<void(WebTransfer&)>;

    explicit BodyChecker(Finish finishTransfer) : finish(std::move(finishTransfer)) {
        thread = std::thread([this] { Run(); });
    }
    ~BodyChecker() { Stop(); }
    BodyChecker(const BodyChecker&) = delete;
    BodyChecker& operator=(const BodyChecker&) = delete;

    // More bytes of t's body are in the file.
    void Grow(WebTransfer& t) {
        std::lock_guard lock(mutex);
        if (t.queued || current == &t) return;  // a running turn picks the new bytes up
        Enqueue(t.shared_from_this());
    }

    // The whole body is in the file: feed the rest, then finish the transfer.
    void Complete(const std::shared_ptr<WebTransfer>& t) {
        std::lock_guard lock(mutex);
        t->complete = true;
        if (!t->queued && current != t.get()) Enqueue(t);
    }

    // Returns once the checker holds nothing of t and will not touch it again (until the next
    // Grow): the network thread may then truncate, close or fail it.
    void Forget(WebTransfer& t) {
        std::unique_lock lock(mutex);
        if (t.queued) {
            t.queued = false;
            std::erase_if(queue,
                          [&](const std::shared_ptr<WebTransfer>& q) { return q.get() == &t; });
        }
        idle.wait(lock, [&] { return current != &t; });
    }

    // Finishes the completed transfers still queued, then ends the thread.
    void Stop() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
    }

private:
    static constexpr size_t kBuffer = 256 * 1024;
    static constexpr uint64_t kTurn = 1 << 20;  // bytes per turn, so that transfers take turns

    void Enqueue(std::shared_ptr<WebTransfer> t) {
        t->queued = true;
        queue.push_back(std::move(t));
        wake.notify_one();
    }

    void Run() {
        std::vector<uint8_t> buffer(kBuffer);
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty()) return;
            std::shared_ptr<WebTransfer> t = std::move(queue.front());
            queue.pop_front();
            t->queued = false;
            current = t.get();
            lock.unlock();
            Feed(*t, buffer);
            lock.lock();
            const bool more =
                t->readError.empty() && t->checked < t->written.load(std::memory_order_acquire);
            const bool finished = !more && t->complete;
            current = nullptr;
            idle.notify_all();
            if (more) {
                if (!t->queued) Enqueue(t);
            } else if (finished) {
                lock.unlock();
                finish(*t);
                t.reset();
                lock.lock();
            }
        }
    }

    // Feeds the checks with up to one turn of the bytes written so far.
    static void Feed(WebTransfer& t, std::vector<uint8_t>& buffer) {
        const bool hashed = t.kind == TransferKind::HashedPackage;
        if (t.flushCacheFolder) {
            // The package folder was made for this download: the cache folder (the list of
            // package folders) is flushed while the body still arrives, not after it.
            BundleCache::FlushCacheFolder();
            t.flushCacheFolder = false;
        }
        if (!t.readError.empty()) return;  // the checks failed for good
        const uint64_t target = t.written.load(std::memory_order_acquire);
        if (!hashed && t.crc == 0) {
            t.checked = target;  // nothing to check
            return;
        }
        uint64_t budget = kTurn;
        while (t.checked < target && budget > 0) {
            const size_t want =
                static_cast<size_t>(std::min<uint64_t>(buffer.size(), target - t.checked));
            ssize_t n = ::pread(t.fd, buffer.data(), want, static_cast<off_t>(t.checked));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                t.readError = n < 0 ? std::strerror(errno) : "the file is shorter than written";
                return;
            }
            std::span<const uint8_t> piece(buffer.data(), static_cast<size_t>(n));
            if (hashed) t.hasher.Update(piece);
            if (t.crc != 0) t.runningCrc = Crc32(piece, t.runningCrc);
            t.checked += static_cast<uint64_t>(n);
            budget -= std::min<uint64_t>(budget, static_cast<uint64_t>(n));
        }
    }

    Finish finish;
    std::mutex mutex;
    std::condition_variable wake;  // work arrived, or stop
    std::condition_variable idle;  // a turn ended
    std::deque<std::shared_ptr<WebTransfer>> queue;
    WebTransfer* current = nullptr;  // the transfer of the running turn
    bool stopping = false;
    std::thread thread;
};

class NetworkThread {
public:
    static NetworkThread& Get() {
        static NetworkThread instance;
        return instance;
    }

    void Submit(std::shared_ptr<WebTransfer> t) {
        {
            std::lock_guard lock(mutex);
            pending.push_back(std::move(t));
        }
        curl_multi_wakeup(multi);
    }
    void Wake() { curl_multi_wakeup(multi); }

private:
    NetworkThread() : checker([this](WebTransfer& t) { FinishPackage(t); }) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        multi = curl_multi_init();
        thread = std::thread([this] { Run(); });
    }
    ~NetworkThread() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        curl_multi_wakeup(multi);
        if (thread.joinable()) thread.join();
        curl_multi_cleanup(multi);
        checker.Stop();  // finishes the bodies already complete
    }

    void Run() {
        for (;;) {
            std::deque<std::shared_ptr<WebTransfer>> incoming;
            {
                std::lock_guard lock(mutex);
                if (stopping) break;
                incoming.swap(pending);
            }
            for (auto& t : incoming)
                Start(t);
            for (auto it = active.begin(); it != active.end();) {
                auto t = it->second;
                ++it;
                if (t->abortRequested.load()) {
                    Detach(*t);
                    Fail(*t, Result::ConnectionError, "Request aborted");
                }
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            // The requests just started are on their way: make their body files meanwhile.
            for (auto& t : deferredFiles)
                if (t->filePending && t->easy && !PrepareFile(*t)) {
                    Detach(*t);
                    Fail(*t, Result::DataProcessingError, t->writeError);
                }
            deferredFiles.clear();
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
                if (msg->msg != CURLMSG_DONE) continue;
                auto found = active.find(msg->easy_handle);
                if (found == active.end()) continue;
                auto t = found->second;
                CURLcode code = msg->data.result;
                Completed(t, code);
            }
            curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
        }
        for (auto& [easy, t] : active) {
            curl_multi_remove_handle(multi, easy);
            checker.Forget(*t);
            Fail(*t, Result::ConnectionError, "Request aborted");
        }
        active.clear();
    }

    // ---- ending a transfer ----

    // Runs on the network thread, or on the checker thread for a completed package body.
    void Publish(WebTransfer& t) {
        if (t.fd >= 0) ::close(t.fd);
        t.fd = -1;
        if (t.holdsPartial) {
            std::lock_guard lock(partialsMutex);
            partials.erase(t.filePath);
        }
        t.holdsPartial = false;
        if (t.easy) curl_easy_cleanup(t.easy);
        t.easy = nullptr;
        if (t.headerList) curl_slist_free_all(t.headerList);
        t.headerList = nullptr;
        {
            std::lock_guard lock(t.waitMutex);
            t.done.store(true, std::memory_order_release);
        }
        t.waitCv.notify_all();
    }

    void Fail(WebTransfer& t, Result result, std::string error) {
        t.result = result;
        t.error = std::move(error);
        t.package.reset();
        Publish(t);
    }

    // Takes a transfer off the network (network thread): curl and the checker let go of it.
    void Detach(WebTransfer& t) {
        if (t.easy) {
            curl_multi_remove_handle(multi, t.easy);
            active.erase(t.easy);
        }
        checker.Forget(t);
    }

    // ---- starting a transfer ----

    void Start(const std::shared_ptr<WebTransfer>& t) {
        if (!t->earlyError.empty()) return Fail(*t, Result::DataProcessingError, t->earlyError);
        if (t->abortRequested.load()) return Fail(*t, Result::ConnectionError, "Request aborted");
        if (HasScheme(t->url) && !IsRemote(t->url) && !IsFileUrl(t->url))
            return Fail(*t, Result::ConnectionError, "Unsupported protocol: " + t->url);
        try {
            if (t->kind == TransferKind::HashedPackage && !StartHashed(t)) return;
            if (t->kind == TransferKind::Package && !IsRemote(t->url)) return OpenLocal(*t);
            if (t->kind != TransferKind::Plain && t->fd < 0) t->filePending = true;
            Launch(t);
            if (t->filePending) deferredFiles.push_back(t);
        } catch (const std::exception& e) {
            Fail(*t, Result::DataProcessingError, e.what());
        }
    }

    // Answers from the cache or picks the partial file; false when the transfer ended.
    bool StartHashed(const std::shared_ptr<WebTransfer>& t) {
        const std::string& name = t->cacheName;
        std::string entry = BundleCache::EntryPath(name, t->hash);
        if (BundleCache::IsVersionCached(name, t->hash)) {
            try {
                t->package = Package::LoadFromFile(entry);
                std::error_code ec;
                uint64_t size = fs::file_size(entry, ec);
                t->received = size;
                t->expected = size;
                t->fromCache = true;
                t->result = Result::Success;
                Publish(*t);
                return false;
            } catch (const std::exception& e) {
                // A damaged entry (disk fault) is dropped and fetched again.
                LogWarning(std::string("bundle cache entry dropped: ") + e.what());
                BundleCache::ClearCachedVersion(name, t->hash);
            }
        }
        if (!IsRemote(t->url) && BundleCache::IsInsideCache(LocalPath(t->url))) {
            Fail(*t, Result::ConnectionError,
                 "package " + name + " (" + t->hash.ToString() +
                     ") is not in the bundle cache, and the cache folder is no location to "
                     "fetch from");
            return false;
        }
        std::string partial = BundleCache::PartialPath(name, t->hash);
        {
            std::lock_guard lock(partialsMutex);
            if (partials.count(partial)) {
                // Another request is filling that partial file: this one uses its own file.
                partial += "." + std::to_string(++tempCounter);
            } else {
                partials.insert(partial);
                t->holdsPartial = true;
            }
        }
        t->filePath = partial;
        struct stat st {};
        if (IsRemote(t->url) && ::stat(partial.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size > 0) {
            // Resume: the bytes already there feed the checks (on the checker thread, while the
            // request for the rest is on its way); the rest is asked for by range.
            t->fd = ::open(partial.c_str(), O_RDWR | O_CLOEXEC);
            if (t->fd < 0) {
                Fail(*t, Result::DataProcessingError,
                     "cannot write to the bundle cache: " + std::string(std::strerror(errno)));
                return false;
            }
            t->resumeFrom = static_cast<uint64_t>(st.st_size);
            t->written.store(t->resumeFrom, std::memory_order_release);
            checker.Grow(*t);
        } else {
            // A fresh download (a local copy always starts over): the file is made while the
            // request is on its way.
            t->filePending = true;
        }
        return true;
    }

    // Makes the body file of a package transfer; false (with writeError) when it cannot.
    bool PrepareFile(WebTransfer& t) {
        if (!t.filePending) return t.fd >= 0;
        t.filePending = false;
        if (t.kind == TransferKind::HashedPackage) {
            try {
                t.flushCacheFolder = BundleCache::MakeEntryFolder(t.cacheName);
            } catch (const std::exception& e) {
                t.writeError = e.what();
                return false;
            }
            t.fd = ::open(t.filePath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (t.fd < 0) {
                t.writeError =
                    "cannot write to the bundle cache: " + std::string(std::strerror(errno));
                return false;
            }
        } else {
            t.fd = UnnamedTempFile();
            if (t.fd < 0) {
                t.writeError =
                    "cannot create a temporary file: " + std::string(std::strerror(errno));
                return false;
            }
        }
        return true;
    }

    // An unhashed package request for a local file: opened where it lies, no copy.
    void OpenLocal(WebTransfer& t) {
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

    static std::string CrcMessage(const WebTransfer& t, uint32_t got) {
        char text[128];
        std::snprintf(text, sizeof text, "CRC mismatch: expected %u, content has %u", t.crc, got);
        return "package " + LastSegment(t.url) + ": " + text;
    }

    void Launch(const std::shared_ptr<WebTransfer>& t) {
        CURL* e = curl_easy_init();
        t->easy = e;
        std::string url = IsRemote(t->url) || IsFileUrl(t->url) ? t->url : FileUrl(t->url);
        curl_easy_setopt(e, CURLOPT_URL, url.c_str());
        curl_easy_setopt(e, CURLOPT_PRIVATE, t.get());
        curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->curlError);
        curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file");
        curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 256L * 1024);
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &NetworkThread::OnBody);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
        curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &NetworkThread::OnHeader);
        curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
        if (t->timeoutSeconds > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT, t->timeoutSeconds);
        if (t->method == WebRequest::Method::Head) curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
        if (t->method == WebRequest::Method::Post) {
            t->postFields.clear();
            for (auto& [k, v] : t->form) {
                if (!t->postFields.empty()) t->postFields += '&';
                char* ek = curl_easy_escape(e, k.data(), static_cast<int>(k.size()));
                char* ev = curl_easy_escape(e, v.data(), static_cast<int>(v.size()));
                t->postFields += std::string(ek ? ek : "") + "=" + (ev ? ev : "");
                curl_free(ek);
                curl_free(ev);
            }
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                             static_cast<curl_off_t>(t->postFields.size()));
            curl_easy_setopt(e, CURLOPT_POSTFIELDS, t->postFields.c_str());
        }
        for (auto& h : t->requestHeaders)
            t->headerList = curl_slist_append(t->headerList, h.c_str());
        if (t->resumeFrom > 0) {
            // Asked for by hand (not CURLOPT_RESUME_FROM) so that a server that ignores ranges
            // and sends the whole body is handled here instead of failing the transfer.
            t->headerList = curl_slist_append(
                t->headerList, ("Range: bytes=" + std::to_string(t->resumeFrom) + "-").c_str());
        }
        if (t->headerList) curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headerList);
        active[e] = t;
        curl_multi_add_handle(multi, e);
    }

    // ---- curl callbacks (network thread) ----
    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<WebTransfer*>(user);
        size_t n = size * count;
        std::string line(data, n);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.rfind("HTTP/", 0) == 0) {
            t->headers.clear();  // a new response (after a redirect or "100 Continue")
            t->statusLine = line;
            return n;
        }
        auto colon = line.find(':');
        if (colon == std::string::npos) return n;
        std::string key = AsciiUpper(line.substr(0, colon));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.erase(0, 1);
        t->headers[key] = value;
        if (key == "CONTENT-LENGTH") {
            try {
                t->expected = std::stoull(value);
            } catch (...) {
            }
        }
        return n;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        return Get().Body(*static_cast<WebTransfer*>(user), data, size * count);
    }

    size_t Body(WebTransfer& t, const char* data, size_t n) {
        long status = 0;
        curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
        const bool errorBody = status >= 400;
        const bool toFile = t.kind != TransferKind::Plain && !errorBody;
        if (toFile && !PrepareFile(t)) {
            t.writeFailed = true;
            return 0;
        }
        if (!t.bodyStarted) {
            t.bodyStarted = true;
            if (toFile && t.resumeFrom > 0 && status != 206 && status != 0) {
                // The server sent the whole body: start the file and the checks over.
                checker.Forget(t);
                if (::ftruncate(t.fd, 0) != 0) {
                    t.writeFailed = true;
                    t.writeError = std::strerror(errno);
                    return 0;
                }
                ResetChecks(t);
                t.resumeFrom = 0;
            } else if (toFile && t.resumeFrom > 0) {
                // The range must start where the partial file ends.
                auto range = t.headers.find("CONTENT-RANGE");
                std::string want = "bytes " + std::to_string(t.resumeFrom) + "-";
                if (range == t.headers.end() || range->second.rfind(want, 0) != 0) {
                    t.writeFailed = true;
                    t.badRange = true;
                    t.writeError = "the server answered another range than asked for";
                    return 0;
                }
            }
        }
        if (toFile) {
            const uint64_t at = t.written.load(std::memory_order_relaxed);
            if (!WriteAt(t.fd, data, n, at)) {
                t.writeFailed = true;
                t.writeError = std::strerror(errno ? errno : ENOSPC);
                return 0;  // makes curl stop with a write error
            }
            t.written.store(at + n, std::memory_order_release);
            checker.Grow(t);
        } else if (t.kind == TransferKind::Plain && t.maxBodyBytes > 0 &&
                   t.body.size() + n > t.maxBodyBytes) {
            t.bodyTooLarge = true;
            return 0;  // a server that floods does not fill memory: curl stops here
        } else if (t.body.size() <
                   (errorBody && t.kind != TransferKind::Plain ? 64u * 1024 : SIZE_MAX)) {
            t.body.insert(t.body.end(), data, data + n);
        }
        t.received.fetch_add(n, std::memory_order_relaxed);
        return n;
    }

    // ---- completion ----

    void Completed(const std::shared_ptr<WebTransfer>& t, CURLcode code) {
        WebTransfer& tr = *t;
        curl_easy_getinfo(tr.easy, CURLINFO_RESPONSE_CODE, &tr.status);
        curl_multi_remove_handle(multi, tr.easy);
        active.erase(tr.easy);
        if ((tr.status == 416 || tr.badRange) && tr.resumeFrom > 0 && !tr.retriedWithoutRange) {
            // The partial file does not fit what the server has: start again from nothing.
            RestartWithoutRange(t);
            return;
        }
        if (code != CURLE_OK) {
            std::string text = curl_easy_strerror(code);
            if (tr.bodyTooLarge)
                text = "the response body is longer than " + std::to_string(tr.maxBodyBytes) +
                       " bytes";
            else if (tr.writeFailed)
                text = "cannot write the body to disk: " + tr.writeError;
            else if (tr.curlError[0])
                text = tr.curlError;
            // A broken transfer keeps its partial file, so a retry can resume it.
            Detach(tr);
            return Fail(tr, Result::ConnectionError, text);
        }
        if (tr.status >= 400) {
            std::string line =
                tr.statusLine.empty() ? "HTTP/1.1 " + std::to_string(tr.status) : tr.statusLine;
            Detach(tr);
            return Fail(tr, Result::ProtocolError, line);
        }
        if (tr.kind == TransferKind::Plain) {
            tr.result = Result::Success;
            return Publish(tr);
        }
        if (!PrepareFile(tr)) {  // an empty body: no piece made the file
            Detach(tr);
            return Fail(tr, Result::DataProcessingError, tr.writeError);
        }
        // The body is all in the file. The checker finishes the transfer once it has fed the
        // rest; the network thread lets go of it here.
        curl_easy_cleanup(tr.easy);
        tr.easy = nullptr;
        if (tr.headerList) curl_slist_free_all(tr.headerList);
        tr.headerList = nullptr;
        checker.Complete(t);
    }

    void RestartWithoutRange(const std::shared_ptr<WebTransfer>& t) {
        checker.Forget(*t);
        t->retriedWithoutRange = true;
        if (t->easy) curl_easy_cleanup(t->easy);
        t->easy = nullptr;
        if (t->headerList) curl_slist_free_all(t->headerList);
        t->headerList = nullptr;
        if (::ftruncate(t->fd, 0) != 0)
            return Fail(*t, Result::DataProcessingError, "cannot reset");
        ResetChecks(*t);
        t->resumeFrom = 0;
        t->bodyStarted = false;
        t->badRange = false;
        t->writeFailed = false;
        t->body.clear();
        t->headers.clear();
        t->received = 0;
        Launch(t);
    }

    // The checker thread, once the whole body is checked: compare, flush, open, store.
    void FinishPackage(WebTransfer& t) {
        const bool hashed = t.kind == TransferKind::HashedPackage;
        auto drop = [&] {
            if (hashed && !t.filePath.empty()) ::unlink(t.filePath.c_str());
        };
        if (!t.readError.empty()) {
            drop();
            return Fail(t, Result::DataProcessingError,
                        "cannot read the package back from disk: " + t.readError);
        }
        if (t.crc != 0 && t.runningCrc != t.crc) {
            drop();
            return Fail(t, Result::DataProcessingError, CrcMessage(t, t.runningCrc));
        }
        if (hashed) {
            const Hash128 got = t.hasher.Finish();
            if (got != t.hash) {
                drop();
                return Fail(t, Result::DataProcessingError,
                            "package " + t.cacheName + ": content hash " + got.ToString() +
                                " differs from the requested " + t.hash.ToString());
            }
            // Only a kept body is flushed; an unhashed one lives in an unnamed file.
            if (::fsync(t.fd) != 0) {
                drop();
                return Fail(
                    t, Result::DataProcessingError,
                    std::string("cannot flush the package to disk: ") + std::strerror(errno));
            }
            if (t.flushCacheFolder) BundleCache::FlushCacheFolder();  // no turn did it yet
            t.flushCacheFolder = false;
        }
        try {
            std::string path = hashed ? t.filePath : "/proc/self/fd/" + std::to_string(t.fd);
            t.package = Package::LoadFromFile(path);
            if (hashed) BundleCache::CommitEntry(t.filePath, t.cacheName, t.hash);
        } catch (const std::exception& e) {
            drop();
            return Fail(t, Result::DataProcessingError, e.what());
        }
        t.result = Result::Success;
        Publish(t);
    }

    CURLM* multi = nullptr;
    BodyChecker checker;
    std::thread thread;
    std::mutex mutex;
    std::deque<std::shared_ptr<WebTransfer>> pending;
    bool stopping = false;
    std::map<CURL*, std::shared_ptr<WebTransfer>> active;
    std::vector<std::shared_ptr<WebTransfer>> deferredFiles;  // body files to make after perform
    std::mutex partialsMutex;
    std::set<std::string> partials;  // partial files in use (network and checker thread)
    uint64_t tempCounter = 0;
};

}  // namespace

// ---- WebRequest ----

WebRequest::WebRequest(Method method, std::string url)
    : transfer(std::make_shared<WebTransfer>()), location(std::move(url)), verb(method) {
    transfer->method = method;
    transfer->url = location;
}

WebRequest::~WebRequest() {
    if (transfer && !transfer->done.load()) {
        transfer->abortRequested = true;
        if (sent) NetworkThread::Get().Wake();
    }
}

std::shared_ptr<WebRequest> WebRequest::Get(std::string url) {
    return std::shared_ptr<WebRequest>(new WebRequest(Method::Get, std::move(url)));
}

std::shared_ptr<WebRequest> WebRequest::Head(std::string url) {
    return std::shared_ptr<WebRequest>(new WebRequest(Method::Head, std::move(url)));
}

std::shared_ptr<WebRequest> WebRequest::Post(
    std::string url, std::vector<std::pair<std::string, std::string>> form) {
    auto r = std::shared_ptr<WebRequest>(new WebRequest(Method::Post, std::move(url)));
    r->transfer->form = std::move(form);
    return r;
}

std::shared_ptr<WebRequest> WebRequest::GetPackage(std::string url, uint32_t crc) {
    auto r = Get(std::move(url));
    r->transfer->kind = TransferKind::Package;
    r->transfer->crc = crc;
    return r;
}

std::shared_ptr<WebRequest> WebRequest::GetPackage(std::string url, const Hash128& hash,
                                                   uint32_t crc) {
    std::string name = LastSegment(url);
    return GetPackage(std::move(url), CachedPackage{name, hash}, crc);
}

std::shared_ptr<WebRequest> WebRequest::GetPackage(std::string url, CachedPackage identity,
                                                   uint32_t crc) {
    auto r = GetPackage(std::move(url), crc);
    if (!identity.hash.isValid()) return r;  // no hash: the request does not use the cache
    r->transfer->kind = TransferKind::HashedPackage;
    r->transfer->hash = identity.hash;
    if (!BundleCache::IsValidPackageName(identity.name))
        r->transfer->earlyError = "\"" + identity.name + "\" is not a valid package name";
    r->transfer->cacheName = std::move(identity.name);
    return r;
}

namespace {
std::shared_ptr<WebRequest> Refused(const std::string& name) {
    // The bad name never reaches a location: the request's location is empty.
    auto r = WebRequest::GetPackage(std::string(), CachedPackage{name, Hash128{}}, 0);
    return r;
}
}  // namespace

std::shared_ptr<WebRequest> WebRequest::GetPackage(const std::string& base,
                                                   const std::string& packageName, uint32_t crc) {
    if (!BundleCache::IsValidPackageName(packageName)) {
        auto r = Refused(packageName);
        r->transfer->earlyError = "\"" + packageName + "\" is not a valid package name";
        return r;
    }
    return GetPackage(JoinLocation(base, packageName), crc);
}

std::shared_ptr<WebRequest> WebRequest::GetPackage(const std::string& base,
                                                   const std::string& packageName,
                                                   const Hash128& hash, uint32_t crc) {
    if (!BundleCache::IsValidPackageName(packageName)) {
        auto r = Refused(packageName);
        r->transfer->earlyError = "\"" + packageName + "\" is not a valid package name";
        return r;
    }
    return GetPackage(JoinLocation(base, packageName), CachedPackage{packageName, hash}, crc);
}

std::string WebRequest::JoinLocation(const std::string& base, const std::string& name) {
    std::string segment = name;
    if (IsRemote(base)) {
        static const char* hex = "0123456789ABCDEF";
        segment.clear();
        for (unsigned char c : name) {
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
                segment += static_cast<char>(c);
            } else {
                segment += '%';
                segment += hex[c >> 4];
                segment += hex[c & 15];
            }
        }
    }
    if (base.empty()) return segment;
    if (base.back() == '/') return base + segment;
    return base + "/" + segment;
}

void WebRequest::SetTimeout(int seconds) {
    transfer->timeoutSeconds = seconds > 0 ? seconds : 0;
}

void WebRequest::SetMaxBodyBytes(uint64_t bytes) {
    transfer->maxBodyBytes = bytes;
}

void WebRequest::SetRequestHeader(const std::string& name, const std::string& value) {
    if (name.find_first_of(":\r\n") != std::string::npos ||
        value.find_first_of("\r\n") != std::string::npos)
        throw ArgumentError("name", "a request header must be one line");
    transfer->requestHeaders.push_back(name + ": " + value);
}

void WebRequest::Send() {
    if (sent || !transfer) return;
    sent = true;
    NetworkThread::Get().Submit(transfer);
}

void WebRequest::Abort() {
    if (!transfer || transfer->done.load()) return;
    transfer->abortRequested = true;
    if (sent) NetworkThread::Get().Wake();
}

void WebRequest::Dispose() {
    if (!transfer) return;
    Abort();
    if (transfer->done.load(std::memory_order_acquire)) {
        std::vector<uint8_t>().swap(transfer->body);
        transfer->package.reset();
    }
}

bool WebRequest::isDone() const {
    return transfer->done.load(std::memory_order_acquire);
}

WebRequest::Result WebRequest::result() const {
    return isDone() ? transfer->result : Result::InProgress;
}

bool WebRequest::isNetworkError() const {
    Result r = result();
    return r == Result::ConnectionError || r == Result::DataProcessingError;
}

bool WebRequest::isHttpError() const {
    return result() == Result::ProtocolError;
}

std::string WebRequest::error() const {
    return isDone() ? transfer->error : std::string();
}

long WebRequest::responseCode() const {
    return isDone() ? transfer->status : 0;
}

uint64_t WebRequest::downloadedBytes() const {
    return transfer->received.load(std::memory_order_relaxed);
}

uint64_t WebRequest::expectedBytes() const {
    return transfer->expected.load(std::memory_order_relaxed);
}

bool WebRequest::fromCache() const {
    return isDone() && transfer->fromCache;
}

std::optional<std::string> WebRequest::GetResponseHeader(const std::string& name) const {
    if (!isDone()) return std::nullopt;
    auto it = transfer->headers.find(AsciiUpper(name));
    if (it == transfer->headers.end()) return std::nullopt;
    return it->second;
}

std::map<std::string, std::string> WebRequest::responseHeaders() const {
    return isDone() ? transfer->headers : std::map<std::string, std::string>{};
}

std::string WebRequest::text() const {
    if (!isDone()) return {};
    return std::string(transfer->body.begin(), transfer->body.end());
}

const std::vector<uint8_t>& WebRequest::bytes() const {
    static const std::vector<uint8_t> empty;
    return isDone() ? transfer->body : empty;
}

std::shared_ptr<Package> WebRequest::package() const {
    return isDone() && transfer->result == Result::Success ? transfer->package : nullptr;
}

bool WebRequest::Wait(std::chrono::milliseconds timeout) const {
    if (!sent) return isDone();
    std::unique_lock lock(transfer->waitMutex);
    return transfer->waitCv.wait_for(lock, timeout, [&] { return transfer->done.load(); });
}

}  // namespace keel::engine
