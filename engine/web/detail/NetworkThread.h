// The network thread: one per process, it carries out every web request that is not answered at
// once, with libcurl's multi interface, and writes package bodies to their files as they arrive;
// the body checker beside it checks and finishes them. Private to engine/web (the façade,
// WebRequest.cpp, submits transfers and wakes it).
#pragma once

#include <curl/curl.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/ThreadSafety.h"
#include "engine/web/detail/BodyChecker.h"
#include "engine/web/detail/WebTransfer.h"

namespace keel::engine::detail {

class NetworkThread {
public:
    // The process-wide thread, started on first use.
    static NetworkThread& Get();

    // Hands a transfer over; from now on it is this thread's until it is done.
    void Submit(std::shared_ptr<WebTransfer> t) KEEL_EXCLUDES(mutex);
    // Makes the thread look at its transfers again (an abort was asked for).
    void Wake();

private:
    NetworkThread();
    ~NetworkThread();

    void Run();
    // The requests sent since the last look; false once the thread is to stop.
    bool TakeSubmitted(std::deque<std::shared_ptr<WebTransfer>>& incoming) KEEL_EXCLUDES(mutex);
    // Takes a transfer off the network: curl and the checker let go of it.
    void Detach(WebTransfer& t);

    void Start(const std::shared_ptr<WebTransfer>& t);
    void StartHashed(const std::shared_ptr<WebTransfer>& t);
    bool PrepareFile(WebTransfer& t);
    void Launch(const std::shared_ptr<WebTransfer>& t);

    // curl's callbacks.
    static size_t OnHeader(char* data, size_t size, size_t count, void* user);
    static int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t,
                          curl_off_t uploaded);
    static size_t OnBody(char* data, size_t size, size_t count, void* user);
    size_t Body(WebTransfer& t, const char* data, size_t n);

    void Completed(const std::shared_ptr<WebTransfer>& t, CURLcode code);
    void RestartWithoutRange(const std::shared_ptr<WebTransfer>& t);

    CURLM* multi = nullptr;
    BodyChecker checker;
    std::thread thread;
    Mutex mutex;
    std::deque<std::shared_ptr<WebTransfer>> pending KEEL_GUARDED_BY(mutex);
    bool stopping KEEL_GUARDED_BY(mutex) = false;
    // Network thread only.
    std::map<CURL*, std::shared_ptr<WebTransfer>> active;
    std::vector<std::shared_ptr<WebTransfer>> deferredFiles;  // body files to make after perform
};

}  // namespace keel::engine::detail
