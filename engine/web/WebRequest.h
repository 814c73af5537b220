// Web requests: GET, HEAD, form POST and package requests, carried out by libcurl on one
// network thread. The main thread observes a request (isDone, downloadedBytes, ...) once per
// frame; a frame task waits for one with `co_await request`.
//
// Locations: http:// and https:// URLs, file:// URLs and plain local paths (the packaged assets
// are a folder; see Location.h). No time-out unless one is asked for; a transfer that receives
// nothing for `web.stallSeconds` (setting, default 30; 0: never) ends as a connection error.
//
// Package requests stream their body to disk, so memory stays small whatever the package size;
// a second thread reads each piece back as it lands and feeds the checks (SHA-256, CRC-32), so
// checking runs beside receiving, and it also stores the body once it is complete:
//   unhashed        GetPackage(url, crc)               fetched, checked, opened; no bundle cache
//   hashed          GetPackage(url, hash, crc)         answered from the bundle cache when it holds
//                                                      the location's last segment under `hash`;
//                                                      otherwise fetched, checked against `hash`
//                                                      (and `crc` unless 0), stored, opened
//   cache identity  GetPackage(url, cachedPackage, crc) like hashed, with the name given
// A hashed request for a location inside the cache folder that the cache does not hold fails.
// A request whose bytes are already here is done when it is sent (no frame, no thread): a cache
// entry (one not known durable is checked first), a packaged asset (checked and trusted by the
// cache where it lies, nothing written for it; copied on the network thread when it changed in
// the file system's current clock tick), a local file.
// Content that fails a check fails the request (reported as a network error: no usable body
// arrived) and is never stored. A retried hashed download resumes its partial temporary file
// when the server answers ranges.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/bundle/BundleCache.h"
#include "engine/package/Hash128.h"

namespace keel::engine {

class Package;

namespace detail {
struct WebTransfer;
}

class WebRequest {
public:
    enum class Method { Get, Head, Post };
    enum class Result {
        InProgress,          // not sent yet, or running
        Success,             // a response arrived (look at responseCode for HTTP errors)
        ConnectionError,     // no connection was made, or the transfer broke
        ProtocolError,       // the response status was 400 or higher
        DataProcessingError  // the body arrived but was rejected (checksum, hash, not a package)
    };

    // Text and bytes requests.
    static std::shared_ptr<WebRequest> Get(std::string url);
    static std::shared_ptr<WebRequest> Head(std::string url);
    // A form POST: fields sent as application/x-www-form-urlencoded.
    static std::shared_ptr<WebRequest> Post(std::string url,
                                            std::vector<std::pair<std::string, std::string>> form);

    // Package requests (see above).
    static std::shared_ptr<WebRequest> GetPackage(std::string url, uint32_t crc);
    static std::shared_ptr<WebRequest> GetPackage(std::string url, const Hash128& hash,
                                                  uint32_t crc);
    static std::shared_ptr<WebRequest> GetPackage(std::string url, CachedPackage identity,
                                                  uint32_t crc);
    // The same for the path join of `base` and a package name. A name that is not a plain file
    // name (IsValidPackageName, engine/package/PackageName.h) never reaches a path or URL: the
    // request is made failed at once with an error that says so.
    static std::shared_ptr<WebRequest> GetPackage(const std::string& base,
                                                  const std::string& packageName, uint32_t crc);
    static std::shared_ptr<WebRequest> GetPackage(const std::string& base,
                                                  const std::string& packageName,
                                                  const Hash128& hash, uint32_t crc);

    // Path join as the launcher uses it: one "/" between base and name unless base ends in one.
    // A name for an http(s) base is percent-encoded.
    static std::string JoinLocation(const std::string& base, const std::string& name);

    ~WebRequest();
    WebRequest(const WebRequest&) = delete;
    WebRequest& operator=(const WebRequest&) = delete;

    // Before Send: seconds until the request fails with a time-out (0: none).
    void SetTimeout(int seconds);
    // Before Send: the longest body this request accepts (a package's known size, or a bound on
    // an answer held in memory); a body that runs past it fails at that byte as a connection
    // error and is not kept, so a server that floods fills neither memory nor disk (0: no bound).
    void SetMaxBodyBytes(uint64_t bytes);
    void SetRequestHeader(const std::string& name, const std::string& value);

    // Starts the request; a second call does nothing.
    void Send();
    // Stops a running request; it ends as a connection error "Request aborted".
    void Abort();
    // Releases the request's resources (body, package reference, temporary files).
    void Dispose();

    const std::string& url() const { return location; }
    Method method() const { return verb; }
    bool isDone() const;
    Result result() const;
    bool isNetworkError() const;  // ConnectionError or DataProcessingError
    bool isHttpError() const;     // ProtocolError
    // The error text; empty when there is none.
    std::string error() const;
    // HTTP status (0 before a response, and for local files).
    long responseCode() const;
    // Bytes of the body received so far; grows while the body arrives. For a request answered
    // from the bundle cache it is the entry's size.
    uint64_t downloadedBytes() const;
    // Bytes of the body held so far: downloadedBytes, and for a resumed download also the part
    // an earlier try left in its file.
    uint64_t storedBytes() const;
    // The size the server announced (0 when unknown).
    uint64_t expectedBytes() const;
    // True when a package request was answered from the bundle cache without a transfer.
    bool fromCache() const;

    // After done. Header names are kept upper-case ("CONTENT-LENGTH"); lookups ignore case.
    std::optional<std::string> GetResponseHeader(const std::string& name) const;
    std::map<std::string, std::string> responseHeaders() const;
    std::string text() const;
    const std::vector<uint8_t>& bytes() const;
    // The loaded package of a successful package request; none otherwise.
    std::shared_ptr<Package> package() const;

    // Blocks until done or until `timeout` passes (for tools, tests and benchmarks, which run no
    // frame loop). True when done.
    bool Wait(std::chrono::milliseconds timeout = std::chrono::hours(24)) const;

private:
    WebRequest(Method method, std::string url);
    std::shared_ptr<detail::WebTransfer> transfer;
    std::string location;
    Method verb;
    bool sent = false;
};

}  // namespace keel::engine
