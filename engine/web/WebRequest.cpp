#include "engine/web/WebRequest.h"

#include <algorithm>
#include <chrono>

#include "engine/AsciiCase.h"
#include "engine/Assert.h"
#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/ThreadSafety.h"
#include "engine/package/Package.h"
#include "engine/package/PackageName.h"
#include "engine/web/Location.h"
#include "engine/web/detail/LocalAnswer.h"
#include "engine/web/detail/NetworkThread.h"
#include "engine/web/detail/WebTransfer.h"

namespace keel::engine {

using detail::TransferKind;
using detail::WebTransfer;

namespace {

// The setting web.stallSeconds; a value that is no number is reported and the default kept, since
// a request must not fail over a typing error in a settings file.
long StallSeconds() {
    constexpr int64_t kDefault = 30;
    try {
        return static_cast<long>(std::clamp<int64_t>(
            Settings::Global().GetInt("web.stallSeconds", kDefault), 0, 24 * 3600));
    } catch (const std::exception& e) {
        LogWarning(std::string("web.stallSeconds: ") + e.what() + "; 30 is used");
        return kDefault;
    }
}

}  // namespace

WebRequest::WebRequest(Method method, std::string url)
    : transfer(std::make_shared<WebTransfer>()), location(std::move(url)), verb(method) {
    transfer->method = method;
    transfer->url = location;
}

WebRequest::~WebRequest() {
    if (transfer && !transfer->done.load()) {
        transfer->abortRequested = true;
        if (sent) detail::NetworkThread::Get().Wake();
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
    std::string name = location::LastSegment(url);
    return GetPackage(std::move(url), CachedPackage{name, hash}, crc);
}

std::shared_ptr<WebRequest> WebRequest::GetPackage(std::string url, CachedPackage identity,
                                                   uint32_t crc) {
    auto r = GetPackage(std::move(url), crc);
    if (!identity.hash.isValid()) return r;  // no hash: the request does not use the cache
    r->transfer->kind = TransferKind::HashedPackage;
    r->transfer->hash = identity.hash;
    if (!IsValidPackageName(identity.name))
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
    if (!IsValidPackageName(packageName)) {
        auto r = Refused(packageName);
        r->transfer->earlyError = "\"" + packageName + "\" is not a valid package name";
        return r;
    }
    return GetPackage(JoinLocation(base, packageName), crc);
}

std::shared_ptr<WebRequest> WebRequest::GetPackage(const std::string& base,
                                                   const std::string& packageName,
                                                   const Hash128& hash, uint32_t crc) {
    if (!IsValidPackageName(packageName)) {
        auto r = Refused(packageName);
        r->transfer->earlyError = "\"" + packageName + "\" is not a valid package name";
        return r;
    }
    return GetPackage(JoinLocation(base, packageName), CachedPackage{packageName, hash}, crc);
}

std::string WebRequest::JoinLocation(const std::string& base, const std::string& name) {
    return location::Join(base, name);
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

void WebRequest::SetMaxBodyBytes(uint64_t bytes) {
    transfer->maxBytes = bytes;
}

void WebRequest::Send() {
    KEEL_ASSERT_MAIN_THREAD();
    if (sent || !transfer) return;
    sent = true;
    transfer->stallSeconds = StallSeconds();
    // Bytes already here (a cache entry, a packaged asset, a local file) are answered here and
    // now: a launch from them costs no frame per package. Anything else goes to the network thread.
    if (detail::AnswerAtOnce(*transfer)) return;
    detail::NetworkThread::Get().Submit(transfer);
}

void WebRequest::Abort() {
    if (!transfer || transfer->done.load()) return;
    transfer->abortRequested = true;
    if (sent) detail::NetworkThread::Get().Wake();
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

uint64_t WebRequest::storedBytes() const {
    return std::max<uint64_t>(transfer->written.load(std::memory_order_acquire),
                              transfer->received.load(std::memory_order_relaxed));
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
    MutexLock lock(transfer->waitMutex);
    return lock.WaitFor(transfer->waitCv, timeout, [&] { return transfer->done.load(); });
}

}  // namespace keel::engine
