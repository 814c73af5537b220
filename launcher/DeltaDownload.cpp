#include "launcher/DeltaDownload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/Errors.h"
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
using engine::WebRequest;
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

bool ReadAt(int fd, uint8_t* out, size_t size, uint64_t offset) {
    while (size > 0) {
        ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool WriteAt(int fd, const uint8_t* data, size_t size, uint64_t offset) {
    while (size > 0) {
        ssize_t n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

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

// One range request in flight; aborted when the routine is dropped.
struct RangeRequest {
    std::shared_ptr<WebRequest> request;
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
        if (hash != wanted) return engine::BundleCache::EntryPath(item.Name, hash);
    if (packagedFolder.empty()) return std::nullopt;
    std::error_code ec;
    const fs::path packaged = fs::path(packagedFolder) / item.Name;
    if (fs::is_regular_file(packaged, ec)) return packaged.string();
    return std::nullopt;
}

FrameTask DeltaDownload::Run(std::string url, UpdateItem item, std::string oldFile,
                             DeltaOutcome& outcome, std::function<void(int64_t)> onPlanned) {
    outcome = DeltaOutcome{};
    const engine::Hash128 hash = item.GetHash();
    const uint64_t fileSize = static_cast<uint64_t>(std::max<int64_t>(item.Size, 0));
    if (!hash.isValid() || fileSize <= engine::Package::kHeaderSize ||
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

    int64_t received = 0;
    AssetBundleUpdate::downloadSize = 0;
    // One range request, awaited across frames with the speed measured as a full download
    // measures it; the answer's bytes, or none with outcome.why set.
    auto fetch = [&](uint64_t first, uint64_t size, std::vector<uint8_t>& into) -> FrameTask {
        RangeRequest range{WebRequest::Get(url)};
        range.request->SetRequestHeader(
            "Range", "bytes=" + std::to_string(first) + "-" + std::to_string(first + size - 1));
        range.request->SetMaxBodyBytes(size);
        range.request->Send();
        int64_t counted = 0;
        while (!range.request->isDone()) {
            const float start = engine::Time::realtimeSinceStartup();
            co_await engine::NextFrame{};
            const auto now = static_cast<int64_t>(range.request->downloadedBytes());
            const float elapsed = engine::Time::realtimeSinceStartup() - start;
            if (now != counted && elapsed > 0) {
                AssetBundleUpdate::downloadSpeed =
                    static_cast<int64_t>(static_cast<float>(now - counted) / elapsed);
                AssetBundleUpdate::downloadSize = received + now;
            }
            counted = now;
        }
        outcome.why = CheckRange(*range.request, first, size, fileSize, outcome.networkError);
        if (!outcome.why.empty()) co_return;
        into = range.request->bytes();
        received += static_cast<int64_t>(size);
        AssetBundleUpdate::downloadSize = received;
    };

    // The new version's header and table: one request sized after the old table, a second for
    // the rest of a table that grew past it.
    std::vector<uint8_t> head;
    FrameTask first = fetch(0, engine::DeltaHeadGuess(oldTable->end, fileSize), head);
    co_await std::move(first);
    if (!outcome.why.empty()) co_return;
    std::vector<engine::Package::Entry> entries;
    try {
        const uint64_t tableEnd = engine::Package::TableEnd(head, fileSize);
        if (tableEnd > head.size()) {
            std::vector<uint8_t> rest;
            FrameTask more = fetch(head.size(), tableEnd - head.size(), rest);
            co_await std::move(more);
            if (!outcome.why.empty()) co_return;
            head.insert(head.end(), rest.begin(), rest.end());
        }
        uint32_t version = 0;
        entries = engine::Package::ParseTable(head, nullptr, fileSize, &version);
        if (version < 2) throw engine::FormatError("the new version has no entry hashes");
    } catch (const std::exception& e) {
        outcome.why = std::string("the new version's table: ") + e.what();
        co_return;
    }
    const engine::DeltaPlan plan =
        engine::PlanPackageDelta(oldTable->entries, entries, head.size(), fileSize);
    if (!plan.worthwhile()) {
        outcome.why = "a delta would fetch " + std::to_string(plan.fetchBytes()) + " of " +
                      std::to_string(fileSize) + " bytes";
        co_return;
    }
    outcome.plannedBytes = static_cast<int64_t>(plan.fetchBytes());
    if (onPlanned) onPlanned(outcome.plannedBytes);

    // The new file, in file order, through the entry writer; a partial file an earlier try left
    // (delta or full: both write a prefix of this file) is taken as far as it goes.
    engine::BundleEntryWriter writer(engine::CachedPackage{item.Name, hash});
    uint64_t at = writer.Resume();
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
    const int out = writer.fd();
    engine::Hash128Builder hasher;
    uint32_t crc = 0;
    std::vector<uint8_t> buffer(1 << 20);
    auto fail = [&](const std::string& why) {
        outcome.why = why;
        outcome.networkError = false;
    };
    // The bytes already in the partial file feed the checks first.
    for (uint64_t done = 0, frame = 0; done < at;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), at - done));
        if (!ReadAt(out, buffer.data(), n, done)) {
            writer.Drop();
            fail("cannot read the partial file back");
            co_return;
        }
        hasher.Update(buffer.data(), n);
        crc = engine::Crc32(std::span<const uint8_t>(buffer.data(), n), crc);
        done += n;
        if ((frame += n) >= kCopyPerFrame) {
            frame = 0;
            co_await engine::NextFrame{};
        }
    }
    // Appends bytes [offset, offset + size) of the new file at `at` (skipping what is there).
    auto append = [&](const uint8_t* data, uint64_t offset, uint64_t size) {
        if (offset + size <= at) return true;
        const uint64_t skip = at > offset ? at - offset : 0;
        data += skip;
        size -= skip;
        if (!WriteAt(out, data, static_cast<size_t>(size), at)) return false;
        hasher.Update(data, static_cast<size_t>(size));
        crc = engine::Crc32(std::span<const uint8_t>(data, static_cast<size_t>(size)), crc);
        at += size;
        return true;
    };
    if (!append(head.data(), 0, head.size())) {
        fail("cannot write to the bundle cache: " + std::string(std::strerror(errno)));
        co_return;
    }
    for (const auto& segment : plan.segments) {
        if (segment.offset + segment.size <= at) continue;
        if (segment.source == engine::DeltaSegment::Source::Copy) {
            for (uint64_t done = 0, frame = 0; done < segment.size;) {
                const size_t n =
                    static_cast<size_t>(std::min<uint64_t>(buffer.size(), segment.size - done));
                if (!ReadAt(old.get(), buffer.data(), n, segment.from + done)) {
                    fail("cannot read the older version " + oldFile);
                    co_return;
                }
                if (!append(buffer.data(), segment.offset + done, n)) {
                    fail("cannot write to the bundle cache: " + std::string(std::strerror(errno)));
                    co_return;
                }
                done += n;
                if ((frame += n) >= kCopyPerFrame) {
                    frame = 0;
                    co_await engine::NextFrame{};
                }
            }
            continue;
        }
        // Fetched in pieces no larger than an answer held in memory may be.
        for (uint64_t piece = std::max(segment.offset, at);
             piece < segment.offset + segment.size;) {
            const uint64_t n =
                std::min(plan.limits.maxRequestBytes, segment.offset + segment.size - piece);
            std::vector<uint8_t> bytes;
            FrameTask request = fetch(piece, n, bytes);
            co_await std::move(request);
            if (!outcome.why.empty()) co_return;  // what arrived so far stays for a resume
            if (!append(bytes.data(), piece, n)) {
                fail("cannot write to the bundle cache: " + std::string(std::strerror(errno)));
                co_return;
            }
            piece += n;
        }
    }
    // Trusted only as a whole: the manifest's hash (and CRC) over every byte, then the table.
    const engine::Hash128 got = hasher.Finish();
    if (at != fileSize || got != hash || (item.CRC != 0 && crc != item.CRC)) {
        writer.Drop();
        fail("the result's content hash " + got.ToString() + " differs from the manifest's " +
             hash.ToString());
        co_return;
    }
    try {
        engine::Package::LoadFromFile(writer.readablePath());
        writer.Commit();
    } catch (const std::exception& e) {
        writer.Drop();
        fail(e.what());
        co_return;
    }
    outcome.stored = true;
}

}  // namespace keel
