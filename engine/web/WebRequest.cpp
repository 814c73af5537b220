#include "engine/web/WebRequest.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/package/Package.h"

namespace fs = std::filesystem;

namespace keel::engine {

namespace detail {

enum class TransferKind { Plain, Package, HashedPackage };

struct WebTransfer {
    // Set on the main thread before Send; read-only afterwards.
    WebRequest::Method method = WebRequest::Method::Get;
    std::string url;
    std::vector<std::pair<std::string, std::string>> form;
    std::vector<std::string> requestHeaders;
    long timeoutSeconds = 0;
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

    // Written by the network thread before `done`, read by the main thread after it.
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
    bool holdsPartial = false;  // this transfer owns the entry's partial file
    uint64_t resumeFrom = 0;
    bool bodyStarted = false;
    bool writeFailed = false;
    std::string writeError;
    Hash128Builder hasher;
    uint32_t runningCrc = 0;
    bool retriedWithoutRange = false;
    bool badRange = false;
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

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool WriteAll(int fd, const void* data, size_t size) {
    auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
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
    NetworkThread() {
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
            Fail(*t, Result::ConnectionError, "Request aborted");
        }
        active.clear();
    }

    // ---- ending a transfer ----

    void Publish(WebTransfer& t) {
        if (t.fd >= 0) ::close(t.fd);
        t.fd = -1;
        if (t.holdsPartial) partials.erase(t.filePath);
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

    void Detach(WebTransfer& t) {
        if (!t.easy) return;
        curl_multi_remove_handle(multi, t.easy);
        active.erase(t.easy);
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
            if (t->kind != TransferKind::Plain && t->fd < 0) {
                t->fd = UnnamedTempFile();
                if (t->fd < 0)
                    return Fail(
                        *t, Result::DataProcessingError,
                        std::string("cannot create a temporary file: ") + std::strerror(errno));
            }
            Launch(t);
        } catch (const std::exception& e) {
            Fail(*t, Result::DataProcessingError, e.what());
        }
    }

    // Answers from the cache or prepares the partial file; false when the transfer ended.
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
        std::error_code ec;
        fs::create_directories(fs::path(partial).parent_path(), ec);
        if (partials.count(partial)) {
            // Another request is filling that partial file: this one uses its own file.
            partial += "." + std::to_string(++tempCounter);
        } else {
            partials.insert(partial);
            t->holdsPartial = true;
        }
        t->filePath = partial;
        t->fd = ::open(partial.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (t->fd < 0) {
            Fail(*t, Result::DataProcessingError,
                 "cannot write to the bundle cache: " + std::string(std::strerror(errno)));
            return false;
        }
        // Resume: the bytes already there feed the checks, the rest is asked for by range.
        uint8_t buffer[1 << 16];
        uint64_t have = 0;
        for (;;) {
            ssize_t n = ::pread(t->fd, buffer, sizeof buffer, static_cast<off_t>(have));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            t->hasher.Update(buffer, static_cast<size_t>(n));
            t->runningCrc =
                Crc32(std::span<const uint8_t>(buffer, static_cast<size_t>(n)), t->runningCrc);
            have += static_cast<uint64_t>(n);
        }
        if (!IsRemote(t->url) && have > 0) {
            // A local copy is cheap: start it over rather than resume.
            have = 0;
            t->hasher.Finish();
            t->runningCrc = 0;
        }
        if (::ftruncate(t->fd, static_cast<off_t>(have)) != 0) have = 0;
        t->resumeFrom = have;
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
        std::string key = Upper(line.substr(0, colon));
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
        auto* t = static_cast<WebTransfer*>(user);
        size_t n = size * count;
        long status = 0;
        curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
        const bool errorBody = status >= 400;
        if (!t->bodyStarted) {
            t->bodyStarted = true;
            if (t->resumeFrom > 0 && status != 206 && status != 0 && !errorBody) {
                // The server sent the whole body: start the file and the checks over.
                if (::ftruncate(t->fd, 0) != 0 || ::lseek(t->fd, 0, SEEK_SET) != 0) {
                    t->writeFailed = true;
                    t->writeError = std::strerror(errno);
                    return 0;
                }
                t->hasher.Finish();
                t->runningCrc = 0;
                t->resumeFrom = 0;
            } else if (t->fd >= 0 && !errorBody) {
                if (t->resumeFrom > 0) {
                    // The range must start where the partial file ends.
                    auto range = t->headers.find("CONTENT-RANGE");
                    std::string want = "bytes " + std::to_string(t->resumeFrom) + "-";
                    if (range == t->headers.end() || range->second.rfind(want, 0) != 0) {
                        t->writeFailed = true;
                        t->badRange = true;
                        t->writeError = "the server answered another range than asked for";
                        return 0;
                    }
                }
                ::lseek(t->fd, static_cast<off_t>(t->resumeFrom), SEEK_SET);
            }
        }
        if (t->fd >= 0 && !errorBody) {
            if (!WriteAll(t->fd, data, n)) {
                t->writeFailed = true;
                t->writeError = std::strerror(errno ? errno : ENOSPC);
                return 0;  // makes curl stop with a write error
            }
            t->hasher.Update(data, n);
            t->runningCrc =
                Crc32(std::span<const uint8_t>(reinterpret_cast<uint8_t*>(data), n), t->runningCrc);
        } else if (t->body.size() < (errorBody && t->fd >= 0 ? 64u * 1024 : SIZE_MAX)) {
            t->body.insert(t->body.end(), data, data + n);
        }
        t->received.fetch_add(n, std::memory_order_relaxed);
        return n;
    }

    // ---- completion ----

    void Completed(const std::shared_ptr<WebTransfer>& t, CURLcode code) {
        WebTransfer& tr = *t;
        curl_easy_getinfo(tr.easy, CURLINFO_RESPONSE_CODE, &tr.status);
        Detach(tr);
        if ((tr.status == 416 || tr.badRange) && tr.resumeFrom > 0 && !tr.retriedWithoutRange) {
            // The partial file does not fit what the server has: start again from nothing.
            RestartWithoutRange(t);
            return;
        }
        if (code != CURLE_OK) {
            std::string text = curl_easy_strerror(code);
            if (tr.writeFailed)
                text = "cannot write the body to disk: " + tr.writeError;
            else if (tr.curlError[0])
                text = tr.curlError;
            // A broken transfer keeps its partial file, so a retry can resume it.
            return Fail(tr, Result::ConnectionError, text);
        }
        if (tr.status >= 400) {
            std::string line =
                tr.statusLine.empty() ? "HTTP/1.1 " + std::to_string(tr.status) : tr.statusLine;
            return Fail(tr, Result::ProtocolError, line);
        }
        if (tr.kind == TransferKind::Plain) {
            tr.result = Result::Success;
            return Publish(tr);
        }
        FinishPackage(tr);
    }

    void RestartWithoutRange(const std::shared_ptr<WebTransfer>& t) {
        t->retriedWithoutRange = true;
        if (t->easy) curl_easy_cleanup(t->easy);
        t->easy = nullptr;
        if (t->headerList) curl_slist_free_all(t->headerList);
        t->headerList = nullptr;
        if (::ftruncate(t->fd, 0) != 0)
            return Fail(*t, Result::DataProcessingError, "cannot reset");
        t->hasher.Finish();
        t->runningCrc = 0;
        t->resumeFrom = 0;
        t->bodyStarted = false;
        t->badRange = false;
        t->writeFailed = false;
        t->body.clear();
        t->headers.clear();
        t->received = 0;
        Launch(t);
    }

    void FinishPackage(WebTransfer& t) {
        const Hash128 got = t.hasher.Finish();
        const bool hashed = t.kind == TransferKind::HashedPackage;
        auto drop = [&] {
            if (hashed && !t.filePath.empty()) ::unlink(t.filePath.c_str());
        };
        if (t.crc != 0 && t.runningCrc != t.crc) {
            drop();
            return Fail(t, Result::DataProcessingError, CrcMessage(t, t.runningCrc));
        }
        if (hashed && got != t.hash) {
            drop();
            return Fail(t, Result::DataProcessingError,
                        "package " + t.cacheName + ": content hash " + got.ToString() +
                            " differs from the requested " + t.hash.ToString());
        }
        if (::fsync(t.fd) != 0) {
            drop();
            return Fail(t, Result::DataProcessingError,
                        std::string("cannot flush the package to disk: ") + std::strerror(errno));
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
    std::thread thread;
    std::mutex mutex;
    std::deque<std::shared_ptr<WebTransfer>> pending;
    bool stopping = false;
    std::map<CURL*, std::shared_ptr<WebTransfer>> active;
    std::set<std::string> partials;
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
    auto it = transfer->headers.find(Upper(name));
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
