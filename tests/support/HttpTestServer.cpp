/*
 * Answers GET and POST requests on a loopback port from handlers or from files below a root
 * folder, bending the answers with faults set by the test. The constructor binds the port and
 * starts a listening thread; httplib then calls Serve for each request, which logs it, takes a
 * fault, and tries a fault status, a handler and a file in that order. Test threads and server
 * threads share the root, faults, handlers and log, all guarded by one mutex. File bodies are
 * produced by callbacks that httplib runs after Serve has returned, so these own what they use.
 */
#include "support/HttpTestServer.h"

#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

namespace keel::test {

namespace fs = std::filesystem;

// The handlers registered with httplib point into this state, so the listening thread must be
// joined before it is destroyed.
struct HttpTestServer::Impl {
    httplib::Server server;
    std::thread thread;
    mutable std::mutex mutex;
    std::string root;
    std::map<std::string, Fault> faults;
    std::map<std::string, Handler> handlers;
    std::vector<Seen> log;

    // The fault for `path`, used up by one request.
    std::optional<Fault> TakeFault(const std::string& path) {
        // Takes the lock itself, and std::mutex is not recursive, so the caller must not hold it.
        std::lock_guard lock(mutex);
        // The exact path goes first. While it has a fault of its own, the "*" fault is neither
        // applied nor counted down.
        for (const std::string& key : {path, std::string("*")}) {
            auto it = faults.find(key);
            if (it == faults.end()) continue;
            // Copied before the erase below, which would leave a reference dangling.
            Fault f = it->second;
            // With times = 2, the first request leaves 1 and the second reaches 0 and removes the
            // entry, so the third finds nothing. A value of -1 is not counted down.
            if (it->second.times > 0 && --it->second.times == 0) faults.erase(it);
            return f;
        }
        return std::nullopt;
    }

    // Handler replies obey only the delay and status of a fault; breakAfter, bytesPerSecond and
    // noRanges act on file bodies. The fault is used up whichever way the request is answered.
    void Serve(const httplib::Request& req, httplib::Response& res) {
        std::string range = req.has_header("Range") ? req.get_header_value("Range") : "";
        Handler handler;
        std::string folder;
        {
            // The handler and root are copied out so that the lock is free while sleeping, calling
            // the handler or reading files. A handler may therefore call SetFault or requests()
            // without deadlock. Logging comes before the delay, so a test can see a request that
            // is still waiting.
            std::lock_guard lock(mutex);
            log.push_back({req.method, req.path, range});
            if (auto it = handlers.find(req.path); it != handlers.end()) handler = it->second;
            folder = root;
        }
        auto fault = TakeFault(req.path);
        if (fault && fault->delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(fault->delayMs));
        if (fault && fault->status != 0) {
            res.status = fault->status;
            res.set_content("fault " + std::to_string(fault->status), "text/plain");
            return;
        }
        if (handler) {
            std::multimap<std::string, std::string> params(req.params.begin(), req.params.end());
            Reply reply = handler(req.method, req.body, params);
            res.status = reply.status;
            res.set_content(reply.body, reply.contentType.c_str());
            return;
        }
        // Files below the root only: no "..", no absolute escapes.
        fs::path rel = fs::path(req.path).relative_path().lexically_normal();
        // Normalizing has already folded inner dots: "/a/../b" becomes "b" and is served, while
        // "/a/../../x" becomes "../x" and gets 404. A plain "/" leaves an empty path and also gets
        // 404.
        if (folder.empty() || rel.empty() || *rel.begin() == "..") {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        fs::path file = fs::path(folder) / rel;
        std::error_code ec;
        if (!fs::is_regular_file(file, ec)) {
            res.status = 404;
            res.set_content("not found", "text/plain");
            return;
        }
        const uint64_t size = fs::file_size(file, ec);
        const bool ranges = !(fault && fault->noRanges);
        // A start at or past the end is answered here: for a file of 1000 bytes, "bytes=1000-"
        // gets 416, while "bytes=999-" goes on to httplib for its last byte.
        if (ranges && !range.empty()) {
            unsigned long long a = 0;
            if (std::sscanf(range.c_str(), "bytes=%llu-", &a) == 1 && a >= size) {
                res.status = 416;
                res.set_header("Content-Range", "bytes */" + std::to_string(size));
                res.set_content("", "text/plain");
                return;
            }
        }
        const int64_t breakAfter = fault ? fault->breakAfter : -1;
        const int64_t rate = fault ? fault->bytesPerSecond : 0;
        // Shared because the provider outlives this call and std::function needs a copyable
        // callable, which a stream captured by value would not be.
        auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
        // Offsets are file positions: httplib itself answers a Range with 206 and the slice.
        auto provide = [stream, breakAfter, rate, size](size_t offset, size_t length,
                                                        httplib::DataSink& sink) {
            // Returning false makes httplib drop the connection. With breakAfter = 100000, full
            // speed gives pieces of 65536 and 34464 bytes, then the call at offset 100000 ends the
            // transfer.
            if (breakAfter >= 0 && offset >= static_cast<size_t>(breakAfter)) return false;
            size_t chunk = std::min<size_t>(length, 64 * 1024);
            // A paced piece covers about a twentieth of a second: at 1000 bytes per second it is
            // 50 bytes, followed by a sleep of 50000 microseconds. The minimum of 1 keeps rates
            // below 20 from giving empty pieces.
            if (rate > 0)
                chunk =
                    std::min<size_t>(chunk, static_cast<size_t>(std::max<int64_t>(rate / 20, 1)));
            if (breakAfter >= 0)
                chunk = std::min<size_t>(chunk, static_cast<size_t>(breakAfter) - offset);
            chunk = std::min<size_t>(chunk, static_cast<size_t>(size) - offset);
            std::vector<char> buffer(chunk);
            stream->seekg(static_cast<std::streamoff>(offset));
            stream->read(buffer.data(), static_cast<std::streamsize>(chunk));
            // A short read, as when the file shrank after its size was taken, aborts the transfer
            // instead of sending filler bytes.
            if (stream->gcount() != static_cast<std::streamsize>(chunk)) return false;
            if (rate > 0)
                std::this_thread::sleep_for(
                    std::chrono::microseconds(static_cast<int64_t>(chunk) * 1000000 / rate));
            return sink.write(buffer.data(), chunk);
        };
        if (ranges) {
            res.set_header("Accept-Ranges", "bytes");
            res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                                     provide);
        } else {
            // Chunked, without a length: httplib then applies no range, the whole file goes.
            res.status = 200;
            // Position kept between calls of the provider; shared, since the lambda's own captures
            // are const.
            auto sent = std::make_shared<size_t>(0);
            res.set_chunked_content_provider(
                "application/octet-stream", [provide, sent, size](size_t, httplib::DataSink& sink) {
                    // done() sends the closing chunk that tells the client the body is complete.
                    // An empty file gets here on the first call.
                    if (*sent >= size) {
                        sink.done();
                        return true;
                    }
                    size_t before = *sent;
                    size_t n = std::min<size_t>(64 * 1024, static_cast<size_t>(size) - before);
                    *sent += n;
                    return provide(before, n, sink);
                });
        }
    }
};

HttpTestServer::HttpTestServer(std::string root) : impl(std::make_unique<Impl>()) {
    impl->root = std::move(root);
    auto serve = [this](const httplib::Request& req, httplib::Response& res) {
        impl->Serve(req, res);
    };
    impl->server.Get(".*", serve);
    impl->server.Post(".*", serve);
    impl->server.set_keep_alive_max_count(1000);
    impl->server.set_keep_alive_timeout(1);
    // Binding happens before the thread starts, so the port is known and a failure can be thrown
    // to the caller with no thread to clean up.
    boundPort = impl->server.bind_to_any_port("127.0.0.1");
    if (boundPort <= 0) throw std::runtime_error("test server cannot listen on 127.0.0.1");
    impl->thread = std::thread([this] { impl->server.listen_after_bind(); });
    // Waits up to about a second (500 times 2 ms) for the listening loop, so that the server is
    // normally running when the constructor returns.
    for (int i = 0; i < 500 && !impl->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

HttpTestServer::~HttpTestServer() {
    Stop();
}

// Can be called again, as the destructor does after an explicit Stop: the thread is no longer
// joinable then and the join is skipped.
void HttpTestServer::Stop() {
    impl->server.stop();
    if (impl->thread.joinable()) impl->thread.join();
}

std::string HttpTestServer::hostPort() const {
    return "127.0.0.1:" + std::to_string(boundPort);
}

std::string HttpTestServer::url(const std::string& path) const {
    return "http://" + hostPort() + path;
}

void HttpTestServer::SetRoot(std::string root) {
    std::lock_guard lock(impl->mutex);
    impl->root = std::move(root);
}

// Replaces an earlier fault for the same path, which also restarts its times count.
void HttpTestServer::SetFault(const std::string& path, Fault fault) {
    std::lock_guard lock(impl->mutex);
    impl->faults[path] = fault;
}

void HttpTestServer::ClearFaults() {
    std::lock_guard lock(impl->mutex);
    impl->faults.clear();
}

// Matches the exact path only; "*" has no special meaning here, unlike for faults.
void HttpTestServer::SetHandler(const std::string& path, Handler handler) {
    std::lock_guard lock(impl->mutex);
    impl->handlers[path] = std::move(handler);
}

// Returns a copy, so the caller can walk it while new requests are being logged.
std::vector<HttpTestServer::Seen> HttpTestServer::requests() const {
    std::lock_guard lock(impl->mutex);
    return impl->log;
}

int HttpTestServer::requestCount(const std::string& path) const {
    std::lock_guard lock(impl->mutex);
    int n = 0;
    for (auto& s : impl->log)
        if (s.path == path) ++n;
    return n;
}

void HttpTestServer::ClearLog() {
    std::lock_guard lock(impl->mutex);
    impl->log.clear();
}

}  // namespace keel::test
