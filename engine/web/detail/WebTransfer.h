// One transfer of a web request as the network thread, the body checker and the main thread
// share it (which thread owns which field is written beside it), and the ways a transfer ends,
// used by whichever of them holds it at that moment. Private to engine/web.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/ThreadSafety.h"
#include "engine/bundle/BundleEntryWriter.h"
#include "engine/package/Hash128.h"
#include "engine/web/WebRequest.h"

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
    long stallSeconds = 0;  // ends a transfer that receives nothing for this long (0: never)
    uint64_t maxBytes = 0;  // a body longer than this is an error (0: no limit)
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
    mutable Mutex waitMutex;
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
    int fd = -1;  // package body file (a hashed request's is its writer's)
    std::unique_ptr<BundleEntryWriter> entry;  // hashed requests: the cache entry being written
    bool filePending = false;  // the body file is made once the request is on its way
    uint64_t resumeFrom = 0;
    bool tooLong = false;  // the body ran past maxBytes
    bool bodyStarted = false;
    bool writeFailed = false;
    std::string writeError;
    bool retriedWithoutRange = false;
    bool badRange = false;
    // Stall detection: when a byte last moved (either way) and how many had moved by then.
    std::chrono::steady_clock::time_point lastArrival{};
    curl_off_t movedBytes = -1;
    bool stalled = false;  // ended for receiving nothing for stallSeconds

    // Package bodies: the file holds `written` bytes from offset 0 (resumed bytes included);
    // the network thread moves it on, the checker thread follows (BodyChecker).
    std::atomic<uint64_t> written{0};
    // The checker's while it holds the transfer; the network thread's otherwise (before the
    // first piece, and after BodyChecker::Forget).
    uint64_t checked = 0;  // bytes of the file fed to the checks
    Hash128Builder hasher;
    uint32_t runningCrc = 0;
    std::string readError;  // the file could not be read back
};

// ---- ending a transfer (by the thread that holds it) ----

// Marks the transfer done and wakes whoever waits for it (WebRequest::Wait).
void MarkDone(WebTransfer& t);
// Releases what the transfer holds on the network side (body file, curl handles), then MarkDone.
void Publish(WebTransfer& t);
// Ends the transfer with `result` and `error`, without a package.
void Fail(WebTransfer& t, WebRequest::Result result, std::string error);
// The error text of a package whose content has the CRC `got` instead of the requested one.
std::string CrcMessage(const WebTransfer& t, uint32_t got);

}  // namespace detail

}  // namespace keel::engine
