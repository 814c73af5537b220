#include "engine/package/PackageDelta.h"

#include <algorithm>
#include <map>
#include <utility>

namespace keel::engine {

namespace {

using Source = DeltaSegment::Source;

// Byte runs of the new file that the old file holds: [offset, offset + size) from `from`.
std::vector<DeltaSegment> ReusableRuns(const std::vector<Package::Entry>& oldEntries,
                                       const std::vector<Package::Entry>& newEntries,
                                       uint64_t headSize, uint64_t fileSize) {
    std::map<std::pair<Hash128, uint64_t>, uint64_t> old;  // (hash, stored size) -> offset
    for (const auto& e : oldEntries)
        if (e.hash.isValid() && e.storedSize > 0)
            old.emplace(std::pair(e.hash, e.storedSize), e.offset);
    std::vector<DeltaSegment> runs;
    for (const auto& e : newEntries) {
        if (!e.hash.isValid() || e.storedSize == 0 || e.offset > fileSize ||
            e.storedSize > fileSize - e.offset || e.offset + e.storedSize <= headSize)
            continue;
        auto found = old.find(std::pair(e.hash, e.storedSize));
        if (found == old.end()) continue;
        // The bytes already at hand (the first ones) need no copy.
        const uint64_t skip = headSize > e.offset ? headSize - e.offset : 0;
        runs.push_back({Source::Copy, e.offset + skip, e.storedSize - skip, found->second + skip});
    }
    std::sort(runs.begin(), runs.end(),
              [](const DeltaSegment& a, const DeltaSegment& b) { return a.offset < b.offset; });
    // A table whose entries overlap is no file this tool writes; the overlapping runs are simply
    // fetched.
    std::vector<DeltaSegment> kept;
    for (const auto& run : runs) {
        if (!kept.empty() && run.offset < kept.back().offset + kept.back().size) continue;
        if (!kept.empty() && kept.back().offset + kept.back().size == run.offset &&
            kept.back().from + kept.back().size == run.from) {
            kept.back().size += run.size;  // contiguous in both files: one copy
        } else {
            kept.push_back(run);
        }
    }
    return kept;
}

// Every byte of [headSize, fileSize) not in a run is fetched.
std::vector<DeltaSegment> FillGaps(const std::vector<DeltaSegment>& runs, uint64_t headSize,
                                   uint64_t fileSize) {
    std::vector<DeltaSegment> out;
    uint64_t at = headSize;
    for (const auto& run : runs) {
        if (run.offset > at) out.push_back({Source::Fetch, at, run.offset - at, 0});
        out.push_back(run);
        at = run.offset + run.size;
    }
    if (fileSize > at) out.push_back({Source::Fetch, at, fileSize - at, 0});
    return out;
}

// Joins neighbouring segments of the same kind (copies only when contiguous in the old file).
std::vector<DeltaSegment> Coalesce(std::vector<DeltaSegment> segments) {
    std::vector<DeltaSegment> out;
    for (auto& s : segments) {
        if (!out.empty() && out.back().source == s.source &&
            (s.source == Source::Fetch || out.back().from + out.back().size == s.from)) {
            out.back().size += s.size;
        } else {
            out.push_back(s);
        }
    }
    return out;
}

// Turns the copies between fetched ranges into fetches: those shorter than the merge gap, then
// the shortest ones until at most `maxRanges` fetched ranges are left.
std::vector<DeltaSegment> MergeFetches(std::vector<DeltaSegment> segments,
                                       const DeltaLimits& limits) {
    // Copy runs (as runs of consecutive copy segments) that lie between two fetches.
    struct Gap {
        size_t first, last;  // segment indices of the run
        uint64_t bytes;
    };
    std::vector<Gap> gaps;
    size_t fetches = 0;
    for (size_t i = 0; i < segments.size(); ++i) {
        if (segments[i].source == Source::Fetch) {
            ++fetches;
            continue;
        }
        size_t j = i;
        uint64_t bytes = 0;
        while (j < segments.size() && segments[j].source == Source::Copy)
            bytes += segments[j++].size;
        if (i > 0 && j < segments.size()) gaps.push_back({i, j - 1, bytes});
        i = j - 1;
    }
    std::stable_sort(gaps.begin(), gaps.end(),
                     [](const Gap& a, const Gap& b) { return a.bytes < b.bytes; });
    const size_t maxRanges = std::max<size_t>(1, limits.maxFetchRanges);
    for (const auto& gap : gaps) {
        if (gap.bytes >= limits.mergeGap && fetches <= maxRanges) break;
        for (size_t k = gap.first; k <= gap.last; ++k)
            segments[k].source = Source::Fetch;
        --fetches;  // two fetches become one
    }
    return Coalesce(std::move(segments));
}

}  // namespace

uint64_t DeltaPlan::fetchBytes() const {
    uint64_t bytes = headSize;
    for (const auto& s : segments)
        if (s.source == Source::Fetch) bytes += s.size;
    return bytes;
}

size_t DeltaPlan::fetchRanges() const {
    return static_cast<size_t>(std::count_if(
        segments.begin(), segments.end(), [](const auto& s) { return s.source == Source::Fetch; }));
}

size_t DeltaPlan::fetchRequests() const {
    const uint64_t piece = std::max<uint64_t>(1, limits.maxRequestBytes);
    size_t requests = 0;
    for (const auto& s : segments)
        if (s.source == Source::Fetch)
            requests += static_cast<size_t>((s.size + piece - 1) / piece);
    return requests;
}

uint64_t DeltaHeadGuess(uint64_t oldTableEnd, uint64_t newFileSize) {
    return std::min(newFileSize, oldTableEnd + oldTableEnd / 8 + 512);
}

bool DeltaMayPay(uint64_t oldFileSize, uint64_t oldTableEnd, uint64_t newFileSize) {
    // At most the old data can be copied; at least the new table is fetched (guessed from the
    // old one's extent).
    const uint64_t oldData = oldFileSize > oldTableEnd ? oldFileSize - oldTableEnd : 0;
    const uint64_t least = std::max(newFileSize > oldData ? newFileSize - oldData : 0,
                                    DeltaHeadGuess(oldTableEnd, newFileSize));
    return least <= newFileSize / 4 * 3;
}

DeltaPlan PlanPackageDelta(const std::vector<Package::Entry>& oldEntries,
                           const std::vector<Package::Entry>& newEntries, uint64_t headSize,
                           uint64_t fileSize, const DeltaLimits& limits) {
    DeltaPlan plan;
    plan.fileSize = fileSize;
    plan.headSize = std::min(headSize, fileSize);
    plan.limits = limits;
    auto runs = ReusableRuns(oldEntries, newEntries, plan.headSize, fileSize);
    plan.segments = MergeFetches(Coalesce(FillGaps(runs, plan.headSize, fileSize)), limits);
    return plan;
}

}  // namespace keel::engine
