#include "engine/web/detail/BodyChecker.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>

#include "engine/package/Crc32.h"
#include "engine/package/Package.h"

namespace keel::engine::detail {

using Result = WebRequest::Result;

void ResetChecks(WebTransfer& t) {
    t.written.store(0, std::memory_order_relaxed);
    t.checked = 0;
    t.hasher.Finish();
    t.runningCrc = 0;
    t.readError.clear();
}

BodyChecker::BodyChecker() {
    thread = std::thread([this] { Run(); });
}

void BodyChecker::Grow(WebTransfer& t) {
    MutexLock lock(mutex);
    if (Queued(t) || current == &t) return;  // a running turn picks the new bytes up
    Enqueue(t.shared_from_this());
}

void BodyChecker::Complete(const std::shared_ptr<WebTransfer>& t) {
    MutexLock lock(mutex);
    complete.insert(t.get());
    if (!Queued(*t) && current != t.get()) Enqueue(t);
}

void BodyChecker::Forget(WebTransfer& t) {
    MutexLock lock(mutex);
    std::erase_if(queue, [&](const std::shared_ptr<WebTransfer>& q) { return q.get() == &t; });
    complete.erase(&t);
    lock.Wait(idle, [&]() KEEL_NO_THREAD_SAFETY_ANALYSIS { return current != &t; });
}

void BodyChecker::Stop() {
    {
        MutexLock lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

bool BodyChecker::Queued(const WebTransfer& t) const {
    return std::any_of(queue.begin(), queue.end(),
                       [&](const std::shared_ptr<WebTransfer>& q) { return q.get() == &t; });
}

void BodyChecker::Enqueue(std::shared_ptr<WebTransfer> t) {
    queue.push_back(std::move(t));
    wake.notify_one();
}

std::shared_ptr<WebTransfer> BodyChecker::Take() {
    MutexLock lock(mutex);
    lock.Wait(wake, [&]() KEEL_NO_THREAD_SAFETY_ANALYSIS { return stopping || !queue.empty(); });
    if (queue.empty()) return nullptr;
    std::shared_ptr<WebTransfer> t = std::move(queue.front());
    queue.pop_front();
    current = t.get();
    return t;
}

bool BodyChecker::EndTurn(const std::shared_ptr<WebTransfer>& t) {
    MutexLock lock(mutex);
    const bool more =
        t->readError.empty() && t->checked < t->written.load(std::memory_order_acquire);
    const bool finished = !more && complete.erase(t.get()) > 0;
    current = nullptr;
    idle.notify_all();
    if (more && !Queued(*t)) Enqueue(t);
    return finished;
}

void BodyChecker::Run() {
    std::vector<uint8_t> buffer(kBuffer);
    while (std::shared_ptr<WebTransfer> t = Take()) {
        Feed(*t, buffer);
        if (EndTurn(t)) FinishPackage(*t);
    }
}

void BodyChecker::Feed(WebTransfer& t, std::vector<uint8_t>& buffer) {
    const bool hashed = t.kind == TransferKind::HashedPackage;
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

// The entry is renamed into the cache without waiting for the disk (BundleCache::MakeDurable).
std::optional<std::string> ChecksFailed(WebTransfer& t) {
    if (!t.readError.empty()) return "cannot read the package back from disk: " + t.readError;
    if (t.crc != 0 && t.runningCrc != t.crc) return CrcMessage(t, t.runningCrc);
    if (t.kind == TransferKind::HashedPackage) {
        const Hash128 got = t.hasher.Finish();
        if (got != t.hash) {
            return "package " + t.cacheName + ": content hash " + got.ToString() +
                   " differs from the requested " + t.hash.ToString();
        }
    }
    return std::nullopt;
}

void FinishPackage(WebTransfer& t) {
    auto drop = [&] {
        if (t.entry) t.entry->Drop();
    };
    if (auto error = ChecksFailed(t)) {
        drop();
        return Fail(t, Result::DataProcessingError, *error);
    }
    try {
        const std::string path =
            t.entry ? t.entry->readablePath() : "/proc/self/fd/" + std::to_string(t.fd);
        t.package = Package::LoadFromFile(path);
        if (t.entry && t.entry->stored()) {
            t.entry->Commit();
            BundleCache::DropWhenDamaged(*t.package, {t.cacheName, t.hash});
        }
    } catch (const std::exception& e) {
        drop();
        return Fail(t, Result::DataProcessingError, e.what());
    }
    t.result = Result::Success;
    Publish(t);
}

}  // namespace keel::engine::detail
