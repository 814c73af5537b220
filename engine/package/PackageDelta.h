// Plans an asset-level update of a package from an older version of it: which byte ranges of the
// new file can be copied from the old file (entries whose content hash and stored size match) and
// which must be fetched. The new file's header and table come first (they are read before the
// plan is made); every later byte is either copied or fetched, so writing the segments in order
// gives the new file exactly. Only format version 2 entries carry the hashes this needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/package/Package.h"

namespace keel::engine {

struct DeltaSegment {
    enum class Source { Copy, Fetch };
    Source source = Source::Fetch;
    uint64_t offset = 0;  // in the new file
    uint64_t size = 0;
    uint64_t from = 0;  // Copy: where the bytes are in the old file
};

struct DeltaLimits {
    // Fetched ranges are merged until there are at most this many (each is one request).
    size_t maxFetchRanges = 8;
    // Unchanged bytes between two fetched ranges shorter than this are fetched with them: a
    // request costs more than a few bytes.
    uint64_t mergeGap = 4096;
    // A fetched range longer than this is asked for in pieces of this size, so that no answer
    // held in memory is larger.
    uint64_t maxRequestBytes = 4ull << 20;
};

struct DeltaPlan {
    uint64_t fileSize = 0;  // of the new file
    uint64_t headSize = 0;  // the first bytes of the new file, already at hand
    DeltaLimits limits;
    // In file order, covering [headSize, fileSize) without gaps.
    std::vector<DeltaSegment> segments;

    // Bytes to fetch: the header and table, and every fetched segment.
    uint64_t fetchBytes() const;
    // Fetched segments (the first bytes not counted).
    size_t fetchRanges() const;
    // Requests for the fetched segments, each split at limits.maxRequestBytes.
    size_t fetchRequests() const;
    // True when the delta saves enough to be worth its requests: it fetches at most three
    // quarters of the file.
    bool worthwhile() const { return fetchBytes() <= fileSize / 4 * 3; }
};

// How many of the new file's first bytes to ask for before its table is known: the old table's
// extent with room for growth, so that one request usually brings the whole table.
uint64_t DeltaHeadGuess(uint64_t oldTableEnd, uint64_t newFileSize);

// False when, before anything of the new file is known, a delta cannot pay: the old file's data
// is too small to save a quarter of the new file, or the tables alone would be most of it.
bool DeltaMayPay(uint64_t oldFileSize, uint64_t oldTableEnd, uint64_t newFileSize);

// `oldEntries` from the old file's table (ParseTable checked them against its size), `newEntries`
// from the new one's, whose first `headSize` bytes (at least its header and table) are at hand.
DeltaPlan PlanPackageDelta(const std::vector<Package::Entry>& oldEntries,
                           const std::vector<Package::Entry>& newEntries, uint64_t headSize,
                           uint64_t fileSize, const DeltaLimits& limits = {});

}  // namespace keel::engine
