#include "launcher/DeltaDownload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/DiskFull.h"
#include "engine/Errors.h"
#include "engine/FileAt.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/Time.h"
#include "engine/bundle/BundleCache.h"
#include "engine/bundle/BundleEntryWriter.h"
#include "engine/package/Crc32.h"
#include "engine/package/Hash128.h"
#include "engine/package/Package.h"
#include "engine/package/PackageDelta.h"
#include "engine/package/PackageName.h"
#include "engine/web/WebRequest.h"
#include "launcher/AssetBundleUpdate.h"

namespace keel {

namespace {

using engine::FrameTask;
using engine::ReadAt;
using engine::WebRequest;
using engine::WriteAt;
namespace fs = std::filesystem;

// Bytes copied (read, hashed, written) per frame, so that a large package does not hold a frame.
constexpr uint64_t kCopyPerFrame = 8ull << 20;

class Fd {
public:
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

// The old file's table and where it ends; none when it is no package of format 2.
struct OldTable {
    std::vector<engine::Package::Entry> entries;
    uint64_t end = 0;
};

std::optional<OldTable> ReadOldTable(int fd, uint64_t size, std::string& why) {
    try {
        std::vector<uint8_t> head(engine::Package::kHeaderSize);
        if (size < head.size() || !ReadAt(fd, head.data(), head.size(), 0))
            throw engine::FormatError("too short");
        OldTable t;
        t.end = engine::Package::TableEnd(head, size);
        head.resize(t.end);
        if (!ReadAt(fd, head.data() + engine::Package::kHeaderSize,
                    head.size() - engine::Package::kHeaderSize, engine::Package::kHeaderSize))
            throw engine::FormatError("cannot be read");
        uint32_t version = 0;
        t.entries = engine::Package::ParseTable(head, nullptr, size, &version);
        if (version < 2) {
            why = "the older version has no entry hashes (package format 1)";
            return std::nullopt;
        }
        return t;
    } catch (const std::exception& e) {
        why = std::string("the older version is no usable package: ") + e.what();
        return std::nullopt;
    }
}

// One range request in flight; aborted when the routine is dropped. Not copied (a copy's end
// would abort the request).
struct RangeRequest {
    std::shared_ptr<WebRequest> request;
    RangeRequest() = default;
    RangeRequest(const RangeRequest&) = delete;
    RangeRequest& operator=(const RangeRequest&) = delete;
    ~RangeRequest() {
        if (request && !request->isDone()) request->Abort();
        if (request) request->Dispose();
    }
};

// What a range answer was, for the bytes [first, first + size) of a file of `fileSize` bytes.
std::string CheckRange(const WebRequest& r, uint64_t first, uint64_t size, uint64_t fileSize,
                       bool& networkError) {
    networkError = false;
    if (r.responseCode() == 200)
        return "the server does not answer range requests";  // also when the body ran too long
    if (r.isNetworkError()) {
        networkError = true;
        return r.error();
    }
    if (r.isHttpError()) return r.error();
    if (r.responseCode() != 206) return "the server answered " + std::to_string(r.responseCode());
    const std::string want = "bytes " + std::to_string(first) + "-" +
                             std::to_string(first + size - 1) + "/" + std::to_string(fileSize);
    if (r.GetResponseHeader("Content-Range").value_or("") != want)
        return "the server answered another range than " + want + " (another file?)";
    if (r.bytes().size() != size) return "the server sent a range of another length";
    return {};
}

// Range requests for one package: asked for in file order, up to kInFlight of them on their
// way at once (so that a delta of many ranges does not cost a round trip each), taken in the
// same order. The speed is measured as a full download measures it, over the bytes of all of
// them; the bytes received count for the progress.
class RangeFetcher {
public:
    static constexpr size_t kInFlight = 4;

    RangeFetcher(std::string packageUrl, uint64_t size, DeltaOutcome& result)
        : url(std::move(packageUrl)), fileSize(size), outcome(result) {
        AssetBundleUpdate::downloadSize = 0;
    }

    // Queues bytes [first, first + size).
    void Ask(uint64_t first, uint64_t size) {
        waiting.push_back({first, size, nullptr});
        SendMore();
    }

    // The oldest range asked for into `into`; on failure outcome.why says why.
    FrameTask Take(std::vector<uint8_t>& into) {
        if (flights.empty()) {
            outcome.why = "no range was asked for";
            co_return;
        }
        Flight& flight = flights.front();
        WebRequest& request = *flight.request->request;
        while (!request.isDone()) {
            const float start = engine::Time::realtimeSinceStartup();
            const int64_t before = Counted();
            co_await engine::NextFrame{};
            const int64_t now = Counted();
            const float elapsed = engine::Time::realtimeSinceStartup() - start;
            if (now != before && elapsed > 0) {
                AssetBundleUpdate::downloadSpeed =
                    static_cast<int64_t>(static_cast<float>(now - before) / elapsed);
            }
            AssetBundleUpdate::downloadSize = now;
        }
        outcome.why =
            CheckRange(request, flight.first, flight.size, fileSize, outcome.networkError);
        if (!outcome.why.empty()) co_return;
        into = request.bytes();
        received += static_cast<int64_t>(flight.size);
        flights.pop_front();
        AssetBundleUpdate::downloadSize = Counted();
        SendMore();
    }

    // Bytes [first, first + size) when nothing else is asked for.
    FrameTask Fetch(uint64_t first, uint64_t size, std::vector<uint8_t>& into) {
        Ask(first, size);
        FrameTask taken = Take(into);
        co_await std::move(taken);
    }

    // The new version's header and table: one request sized after the old table, a second for
    // the rest of a table that grew past it.
    FrameTask FetchTable(uint64_t oldTableEnd, std::vector<uint8_t>& head,
                         std::vector<engine::Package::Entry>& entries) {
        FrameTask first = Fetch(0, engine::DeltaHeadGuess(oldTableEnd, fileSize), head);
        co_await std::move(first);
        if (!outcome.why.empty()) co_return;
        uint64_t tableEnd = 0;
        try {
            tableEnd = engine::Package::TableEnd(head, fileSize);
        } catch (const std::exception& e) {
            outcome.why = std::string("the new version's header: ") + e.what();
            co_return;
        }
        if (tableEnd > head.size()) {
            std::vector<uint8_t> rest;
            FrameTask more = Fetch(head.size(), tableEnd - head.size(), rest);
            co_await std::move(more);
            if (!outcome.why.empty()) co_return;
            head.insert(head.end(), rest.begin(), rest.end());
        }
        try {
            uint32_t version = 0;
            entries = engine::Package::ParseTable(head, nullptr, fileSize, &version);
            if (version < 2) throw engine::FormatError("it has no entry hashes");
        } catch (const std::exception& e) {
            outcome.why = std::string("the new version's table: ") + e.what();
        }
    }

private:
    struct Flight {
        uint64_t first = 0;
        uint64_t size = 0;
        std::unique_ptr<RangeRequest> request;  // none while waiting to be sent
    };

    void SendMore() {
        while (flights.size() < kInFlight && !waiting.empty()) {
            Flight flight = std::move(waiting.front());
            waiting.pop_front();
            auto request = WebRequest::Get(url);
            request->SetRequestHeader("Range", "bytes=" + std::to_string(flight.first) + "-" +
                                                   std::to_string(flight.first + flight.size - 1));
            request->SetMaxBodyBytes(flight.size);
            request->Send();
            flight.request = std::make_unique<RangeRequest>();
            flight.request->request = std::move(request);
            flights.push_back(std::move(flight));
        }
    }

    // Bytes received: the ranges taken and what the ones on their way have so far.
    int64_t Counted() const {
        int64_t n = received;
        for (const auto& f : flights)
            n += static_cast<int64_t>(f.request->request->downloadedBytes());
        return n;
    }

    std::string url;
    uint64_t fileSize;
    DeltaOutcome& outcome;
    int64_t received = 0;
    std::deque<Flight> flights;  // sent, oldest first
    std::deque<Flight> waiting;  // asked for, not sent yet
};

// The new file, written in file order through the entry writer, every byte fed to the checks on
// its way. A partial file an earlier try left (delta or full: both write a prefix of this file)
// is taken as far as it goes.
class EntryBuilder {
public:
    EntryBuilder(const UpdateItem& item, DeltaOutcome& result)
        : writer(engine::CachedPackage{item.Name, item.GetHash()}), outcome(result) {}

    // Opens the partial file and feeds what it holds to the checks; `opened` false (with
    // outcome.why) when it cannot.
    FrameTask Open(uint64_t fileSize, bool& opened) {
        opened = false;
        at = writer.Resume();
        if (at >= fileSize) {
            writer.Drop();
            at = 0;
        }
        if (at == 0) {
            std::string warning;
            if (!writer.Create(warning, outcome.why) || !writer.stored()) {
                if (outcome.why.empty()) outcome.why = warning;
                co_return;
            }
        }
        for (uint64_t done = 0, frame = 0; done < at;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), at - done));
            if (!ReadAt(writer.fd(), buffer.data(), n, done)) {
                writer.Drop();
                Fail("cannot read the partial file back");
                co_return;
            }
            Feed(buffer.data(), n);
            done += n;
            if ((frame += n) >= kCopyPerFrame) {
                frame = 0;
                co_await engine::NextFrame{};
            }
        }
        opened = true;
    }

    // Bytes [offset, offset + size) of the new file (those before `at` are there already).
    bool Append(const uint8_t* data, uint64_t offset, uint64_t size) {
        if (offset + size <= at) return true;
        const uint64_t skip = at > offset ? at - offset : 0;
        data += skip;
        size -= skip;
        if (!WriteAt(writer.fd(), data, static_cast<size_t>(size), at)) {
            const int error = errno;
            if (engine::IsNoSpace(error))
                return Fail(engine::DiskFullText(writer.entry().name, size,
                                                 engine::BundleCache::CacheFolder()));
            return Fail("cannot write to the bundle cache: " + std::string(std::strerror(error)));
        }
        Feed(data, static_cast<size_t>(size));
        at += size;
        return true;
    }

    // A run of unchanged bytes from the old file, a few MiB a frame; `ok` false (with
    // outcome.why) when it cannot be read or written.
    FrameTask Copy(int oldFd, const engine::DeltaSegment& segment, bool& ok) {
        ok = false;
        uint64_t done = at > segment.offset ? at - segment.offset : 0;
        for (uint64_t frame = 0; done < segment.size;) {
            const size_t n =
                static_cast<size_t>(std::min<uint64_t>(buffer.size(), segment.size - done));
            if (!ReadAt(oldFd, buffer.data(), n, segment.from + done)) {
                Fail("cannot read the older version back");
                co_return;
            }
            if (!Append(buffer.data(), segment.offset + done, n)) co_return;
            done += n;
            if ((frame += n) >= kCopyPerFrame) {
                frame = 0;
                co_await engine::NextFrame{};
            }
        }
        ok = true;
    }

    // Trusted only as a whole: the manifest's hash (and CRC) over every byte, then the table;
    // then renamed into the cache. A mismatch drops the file.
    bool Commit(const UpdateItem& item, uint64_t fileSize) {
        const engine::Hash128 got = hasher.Finish();
        if (at != fileSize || got != item.GetHash() || (item.CRC != 0 && crc != item.CRC)) {
            writer.Drop();
            return Fail("the result's content hash " + got.ToString() +
                        " differs from the manifest's " + item.Hash);
        }
        try {
            engine::Package::LoadFromFile(writer.readablePath());
            writer.Commit();
        } catch (const std::exception& e) {
            writer.Drop();
            return Fail(e.what());
        }
        return true;
    }

    uint64_t written() const { return at; }

private:
    void Feed(const uint8_t* data, size_t n) {
        hasher.Update(data, n);
        crc = engine::Crc32(std::span<const uint8_t>(data, n), crc);
    }
    bool Fail(const std::string& why) {
        outcome.why = why;
        outcome.networkError = false;
        return false;
    }

    engine::BundleEntryWriter writer;
    DeltaOutcome& outcome;
    engine::Hash128Builder hasher;
    uint32_t crc = 0;
    uint64_t at = 0;  // bytes of the new file in the partial file
    std::vector<uint8_t> buffer = std::vector<uint8_t>(1 << 20);
};

}  // namespace

bool DeltaDownload::Enabled() {
    try {
        return engine::Settings::Global().GetBool("launcher.deltaUpdates", true);
    } catch (const std::exception& e) {
        engine::LogWarning(std::string("launcher.deltaUpdates: ") + e.what() + "; true is used");
        return true;
    }
}

std::optional<std::string> DeltaDownload::FindSource(const UpdateItem& item,
                                                     const std::string& packagedFolder) {
    const engine::Hash128 wanted = item.GetHash();
    if (!engine::IsValidPackageName(item.Name) || !wanted.isValid()) return std::nullopt;
    for (const auto& hash : engine::BundleCache::GetCachedVersions(item.Name))
        if (hash != wanted) return engine::BundleCache::EntryFile(item.Name, hash);
    if (packagedFolder.empty()) return std::nullopt;
    std::error_code ec;
    const fs::path packaged = fs::path(packagedFolder) / item.Name;
    if (fs::is_regular_file(packaged, ec)) return packaged.string();
    return std::nullopt;
}

FrameTask DeltaDownload::Run(std::string url, UpdateItem item, std::string oldFile,
                             DeltaOutcome& outcome, std::function<void(int64_t)> onPlanned) {
    outcome = DeltaOutcome{};
    const uint64_t fileSize = static_cast<uint64_t>(std::max<int64_t>(item.Size, 0));
    if (!item.GetHash().isValid() || fileSize <= engine::Package::kHeaderSize ||
        !engine::BundleCache::writable()) {
        outcome.why = "no delta for a package without hash or size, or without a cache to keep it";
        co_return;
    }
    Fd old(::open(oldFile.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (old.get() < 0 || ::fstat(old.get(), &st) != 0) {
        outcome.why = "cannot open the older version " + oldFile;
        co_return;
    }
    auto oldTable = ReadOldTable(old.get(), static_cast<uint64_t>(st.st_size), outcome.why);
    if (!oldTable) co_return;
    if (!engine::DeltaMayPay(static_cast<uint64_t>(st.st_size), oldTable->end, fileSize)) {
        outcome.why = "the older version has too little in common with the new one's size";
        co_return;
    }

    RangeFetcher fetcher(url, fileSize, outcome);
    std::vector<uint8_t> head;
    std::vector<engine::Package::Entry> entries;
    FrameTask table = fetcher.FetchTable(oldTable->end, head, entries);
    co_await std::move(table);
    if (!outcome.why.empty()) co_return;
    const engine::DeltaPlan plan =
        engine::PlanPackageDelta(oldTable->entries, entries, head.size(), fileSize);
    if (!plan.worthwhile()) {
        outcome.why = "a delta would fetch " + std::to_string(plan.fetchBytes()) + " of " +
                      std::to_string(fileSize) + " bytes";
        co_return;
    }
    outcome.plannedBytes = static_cast<int64_t>(plan.fetchBytes());
    if (onPlanned) onPlanned(outcome.plannedBytes);

    EntryBuilder entry(item, outcome);
    bool ok = false;
    FrameTask open = entry.Open(fileSize, ok);
    co_await std::move(open);
    if (!ok || !entry.Append(head.data(), 0, head.size())) co_return;
    // Fetched in pieces no larger than an answer held in memory may be, all asked for at once
    // (a few on their way at a time); a broken request leaves what arrived before it as a
    // prefix for the next try.
    auto pieces = [&](const engine::DeltaSegment& segment, auto&& each) {
        const uint64_t end = segment.offset + segment.size;
        for (uint64_t piece = std::max(segment.offset, entry.written()); piece < end;) {
            const uint64_t n = std::min(plan.limits.maxRequestBytes, end - piece);
            each(piece, n);
            piece += n;
        }
    };
    for (const auto& segment : plan.segments)
        if (segment.source == engine::DeltaSegment::Source::Fetch)
            pieces(segment, [&](uint64_t piece, uint64_t n) { fetcher.Ask(piece, n); });
    for (const auto& segment : plan.segments) {
        if (segment.offset + segment.size <= entry.written()) continue;
        if (segment.source == engine::DeltaSegment::Source::Copy) {
            FrameTask copy = entry.Copy(old.get(), segment, ok);
            co_await std::move(copy);
            if (!ok) co_return;
            continue;
        }
        const uint64_t end = segment.offset + segment.size;
        for (uint64_t piece = std::max(segment.offset, entry.written()); piece < end;) {
            const uint64_t n = std::min(plan.limits.maxRequestBytes, end - piece);
            std::vector<uint8_t> bytes;
            FrameTask request = fetcher.Take(bytes);
            co_await std::move(request);
            if (!outcome.why.empty() || !entry.Append(bytes.data(), piece, n)) co_return;
            piece += n;
        }
    }
    outcome.stored = entry.Commit(item, fileSize);
}

}  // namespace keel
