#include "engine/web/detail/NetworkThread.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "engine/AsciiCase.h"
#include "engine/DiskFull.h"
#include "engine/FileAt.h"
#include "engine/FileWrite.h"
#include "engine/Log.h"
#include "engine/package/Crc32.h"
#include "engine/package/Package.h"
#include "engine/web/Location.h"
#include "engine/web/detail/LocalAnswer.h"

namespace fs = std::filesystem;

namespace keel::engine::detail {

using Result = WebRequest::Result;

namespace {

using location::FileUrl;
using location::HasScheme;
using location::IsFileUrl;
using location::IsRemote;
using location::LastSegment;
using location::LocalPath;

// The whole body's size as far as it is known: what the request allows, what the server
// announced (after the bytes resumed), or at least what arrived.
uint64_t BodySize(const WebTransfer& t, uint64_t arrived) {
    return std::max(
        {t.maxBytes, t.resumeFrom + t.expected.load(std::memory_order_relaxed), arrived});
}

// The folder a package body is written to.
std::string BodyFolder(const WebTransfer& t) {
    return t.entry && t.entry->stored() ? BundleCache::CacheFolder()
                                        : fs::temp_directory_path().string();
}

}  // namespace

NetworkThread& NetworkThread::Get() {
    static NetworkThread instance;
    return instance;
}

void NetworkThread::Submit(std::shared_ptr<WebTransfer> t) {
    {
        MutexLock lock(mutex);
        pending.push_back(std::move(t));
    }
    curl_multi_wakeup(multi);
}
void NetworkThread::Wake() {
    curl_multi_wakeup(multi);
}

NetworkThread::NetworkThread() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi = curl_multi_init();
    thread = std::thread([this] { Run(); });
}
NetworkThread::~NetworkThread() {
    {
        MutexLock lock(mutex);
        stopping = true;
    }
    curl_multi_wakeup(multi);
    if (thread.joinable()) thread.join();
    curl_multi_cleanup(multi);
    checker.Stop();  // finishes the bodies already complete
}

void NetworkThread::Run() {
    for (;;) {
        std::deque<std::shared_ptr<WebTransfer>> incoming;
        if (!TakeSubmitted(incoming)) break;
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

bool NetworkThread::TakeSubmitted(std::deque<std::shared_ptr<WebTransfer>>& incoming) {
    MutexLock lock(mutex);
    if (stopping) return false;
    incoming.swap(pending);
    return true;
}

void NetworkThread::Detach(WebTransfer& t) {
    if (t.easy) {
        curl_multi_remove_handle(multi, t.easy);
        active.erase(t.easy);
    }
    checker.Forget(t);
}

// ---- starting a transfer ----

void NetworkThread::Start(const std::shared_ptr<WebTransfer>& t) {
    if (!t->earlyError.empty()) return Fail(*t, Result::DataProcessingError, t->earlyError);
    if (t->abortRequested.load()) return Fail(*t, Result::ConnectionError, "Request aborted");
    if (HasScheme(t->url) && !IsRemote(t->url) && !IsFileUrl(t->url))
        return Fail(*t, Result::ConnectionError, "Unsupported protocol: " + t->url);
    try {
        if (t->kind == TransferKind::HashedPackage) StartHashed(t);
        if (t->kind == TransferKind::Package && !IsRemote(t->url)) return OpenLocalPackage(*t);
        if (t->kind != TransferKind::Plain && t->fd < 0) t->filePending = true;
        Launch(t);
        if (t->filePending) deferredFiles.push_back(t);
    } catch (const std::exception& e) {
        Fail(*t, Result::DataProcessingError, e.what());
    }
}

// Picks the partial file: resumed, or made while the request is on its way.
void NetworkThread::StartHashed(const std::shared_ptr<WebTransfer>& t) {
    t->entry = std::make_unique<BundleEntryWriter>(CachedPackage{t->cacheName, t->hash});
    const uint64_t resumeFrom = IsRemote(t->url) ? t->entry->Resume() : 0;
    if (resumeFrom > 0) {
        // Resume: the bytes already there feed the checks (on the checker thread, while the
        // request for the rest is on its way); the rest is asked for by range.
        t->fd = t->entry->fd();
        t->resumeFrom = resumeFrom;
        t->written.store(resumeFrom, std::memory_order_release);
        checker.Grow(*t);
    } else {
        // A fresh download (a local copy always starts over): the file is made while the
        // request is on its way.
        t->filePending = true;
    }
}

// Makes the body file of a package transfer; false (with writeError) when it cannot.
bool NetworkThread::PrepareFile(WebTransfer& t) {
    if (!t.filePending) return t.fd >= 0;
    t.filePending = false;
    if (t.entry) {
        std::string warning;
        if (!t.entry->Create(warning, t.writeError)) return false;
        if (!warning.empty()) LogWarning(warning);
        t.fd = t.entry->fd();
        return true;
    }
    t.fd = OpenUnnamedTempFile();
    if (t.fd < 0) {
        t.writeError = "cannot create a temporary file: " + std::string(std::strerror(errno));
        return false;
    }
    return true;
}

void NetworkThread::Launch(const std::shared_ptr<WebTransfer>& t) {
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
    if (t->stallSeconds > 0) {
        // Measured here rather than by the transport's low-speed check, which averages the
        // speed over several seconds and so ends a stall seconds after the setting says.
        t->lastArrival = std::chrono::steady_clock::now();
        t->movedBytes = -1;
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &NetworkThread::OnProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, t.get());
    }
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
size_t NetworkThread::OnHeader(char* data, size_t size, size_t count, void* user) {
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

// Called often while bytes move and about once a second while none do.
int NetworkThread::OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t,
                              curl_off_t uploaded) {
    auto* t = static_cast<WebTransfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    if (downloaded + uploaded != t->movedBytes) {
        t->movedBytes = downloaded + uploaded;
        t->lastArrival = now;
        return 0;
    }
    if (now - t->lastArrival < std::chrono::seconds(t->stallSeconds)) return 0;
    t->stalled = true;
    return 1;  // ends the transfer with CURLE_ABORTED_BY_CALLBACK
}

size_t NetworkThread::OnBody(char* data, size_t size, size_t count, void* user) {
    return Get().Body(*static_cast<WebTransfer*>(user), data, size * count);
}

size_t NetworkThread::Body(WebTransfer& t, const char* data, size_t n) {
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
            if (!(t.entry ? t.entry->Truncate() : ::ftruncate(t.fd, 0) == 0)) {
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
    // A package's error page is no package body: it is only cut at 64 KiB below.
    const bool bounded = toFile || t.kind == TransferKind::Plain;
    const uint64_t at = toFile ? t.written.load(std::memory_order_relaxed) : t.body.size();
    if (bounded && t.maxBytes > 0 && at + n > t.maxBytes) {
        // Never more than the body can be: one that goes on is broken (a package's file is
        // no good to resume), and a flood must not fill memory or disk.
        t.writeFailed = true;
        t.tooLong = true;
        t.writeError =
            "the body is longer than the expected " + std::to_string(t.maxBytes) + " bytes";
        return 0;
    }
    if (toFile) {
        if (!WriteAt(t.fd, data, n, at)) {
            const int error = errno ? errno : ENOSPC;
            t.writeFailed = true;
            t.writeError = IsNoSpace(error)
                               ? DiskFullText(t.entry ? t.cacheName : LastSegment(t.url),
                                              BodySize(t, at + n), BodyFolder(t))
                               : std::strerror(error);
            return 0;  // makes curl stop with a write error
        }
        t.written.store(at + n, std::memory_order_release);
        checker.Grow(t);
    } else if (t.body.size() <
               (errorBody && t.kind != TransferKind::Plain ? 64u * 1024 : SIZE_MAX)) {
        t.body.insert(t.body.end(), data, data + n);
    }
    t.received.fetch_add(n, std::memory_order_relaxed);
    return n;
}

// ---- completion ----

void NetworkThread::Completed(const std::shared_ptr<WebTransfer>& t, CURLcode code) {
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
        if (tr.tooLong)
            text = tr.writeError;
        else if (tr.writeFailed && IsDiskFullText(tr.writeError))
            text = tr.writeError;  // it says what, how much and where
        else if (tr.writeFailed)
            text = "cannot write the body to disk: " + tr.writeError;
        else if (tr.stalled)
            text = "no data received for " + std::to_string(tr.stallSeconds) +
                   " seconds (web.stallSeconds)";
        else if (tr.curlError[0])
            text = tr.curlError;
        // A broken transfer keeps its partial file, so a retry can resume it; an overlong
        // one does not.
        Detach(tr);
        if (tr.tooLong && tr.entry) tr.entry->Drop();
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

void NetworkThread::RestartWithoutRange(const std::shared_ptr<WebTransfer>& t) {
    checker.Forget(*t);
    t->retriedWithoutRange = true;
    if (t->easy) curl_easy_cleanup(t->easy);
    t->easy = nullptr;
    if (t->headerList) curl_slist_free_all(t->headerList);
    t->headerList = nullptr;
    if (!(t->entry ? t->entry->Truncate() : ::ftruncate(t->fd, 0) == 0))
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

}  // namespace keel::engine::detail
