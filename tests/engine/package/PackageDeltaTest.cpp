// Package format 2 (a content hash per entry, version 1 still read) and the delta planner:
// applying a plan to the old file must give the new file byte for byte, fetching only what
// changed, in a bounded number of ranges.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

#include "engine/Errors.h"
#include "engine/package/Package.h"
#include "engine/package/PackageDelta.h"
#include "support/ServicesFixture.h"

namespace keel::engine_services_test {
namespace {

using engine::DeltaPlan;
using engine::DeltaSegment;
using engine::Package;
using engine::PackageWriter;

// Assets "big_p/a<i>" of `size` bytes each, their content a function of (i, version[i]).
std::vector<uint8_t> Assets(const std::vector<int>& versions, size_t size = 2000,
                            uint32_t format = 2) {
    PackageWriter w("big_p");
    w.SetFormatVersion(format);
    for (size_t i = 0; i < versions.size(); ++i) {
        if (versions[i] < 0) continue;  // left out
        std::string body(size, '\0');
        uint32_t x = static_cast<uint32_t>(i * 7919 + versions[i] * 104729 + 1);
        for (auto& c : body) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
        w.AddText("big_p/a" + std::to_string(i), body);
    }
    return w.ToBytes();
}

struct Table {
    std::vector<Package::Entry> entries;
    uint64_t end = 0;
};

Table TableOf(const std::vector<uint8_t>& file) {
    return {Package::ParseTable(file, nullptr, file.size()), Package::TableEnd(file, file.size())};
}

// What a launcher writes: the first bytes and the fetched ranges from the new file, the copies
// from the old one.
std::vector<uint8_t> Apply(const DeltaPlan& plan, const std::vector<uint8_t>& oldFile,
                           const std::vector<uint8_t>& newFile) {
    std::vector<uint8_t> out(newFile.begin(),
                             newFile.begin() + static_cast<ptrdiff_t>(plan.headSize));
    for (const auto& s : plan.segments) {
        EXPECT_EQ(s.offset, out.size()) << "segments leave a hole or overlap";
        const auto& from = s.source == DeltaSegment::Source::Copy ? oldFile : newFile;
        const uint64_t at = s.source == DeltaSegment::Source::Copy ? s.from : s.offset;
        if (at + s.size > from.size()) {
            ADD_FAILURE() << "a segment reaches past its file";
            return out;
        }
        out.insert(out.end(), from.begin() + static_cast<ptrdiff_t>(at),
                   from.begin() + static_cast<ptrdiff_t>(at + s.size));
    }
    return out;
}

std::vector<int> Versions(int count) {
    return std::vector<int>(static_cast<size_t>(count), 1);
}

TEST(PackageFormat, VersionTwoHashesEveryEntryAndVersionOneStillReads) {
    for (uint32_t format : {1u, 2u}) {
        SCOPED_TRACE("format " + std::to_string(format));
        const auto bytes = Assets(Versions(3), 100, format);
        uint32_t version = 0;
        auto entries = Package::ParseTable(bytes, nullptr, bytes.size(), &version);
        EXPECT_EQ(version, format);
        ASSERT_EQ(entries.size(), 3u);
        for (const auto& e : entries) {
            const auto stored = std::span<const uint8_t>(bytes).subspan(e.offset, e.storedSize);
            EXPECT_EQ(e.hash, format == 2 ? engine::Hash128::Compute(stored) : engine::Hash128{})
                << e.path;
        }
        auto pkg = Package::LoadFromMemory(bytes);
        EXPECT_EQ(pkg->formatVersion(), format);
        EXPECT_EQ(pkg->LoadAsset<engine::TextAsset>("big_p/a1")->bytes().size(), 100u);
    }
    EXPECT_THROW(PackageWriter("x_p").SetFormatVersion(3), engine::ArgumentError);
}

TEST(PackageFormat, AVersionThisReaderDoesNotKnowIsRefusedByName) {
    auto bytes = Assets(Versions(2), 100);
    bytes[8] = 3;
    try {
        Package::LoadFromMemory(bytes);
        ADD_FAILURE() << "version 3 was read";
    } catch (const engine::FormatError& e) {
        EXPECT_NE(std::string(e.what()).find("unsupported package format version 3"),
                  std::string::npos)
            << e.what();
    }
    // A flipped byte of an entry hash is a damaged table.
    auto damaged = Assets(Versions(2), 100);
    const auto t = TableOf(damaged);
    damaged[t.end - 1] ^= 1;  // the last entry's hash ends the table
    EXPECT_THROW(Package::LoadFromMemory(damaged), engine::FormatError);
}

TEST(PackageDelta, PlansReproduceTheNewFileFetchingOnlyWhatChanged) {
    const int n = 40;
    struct Case {
        const char* what;
        std::function<void(std::vector<int>&)> change;
        size_t maxRanges;     // fetched ranges at most
        uint64_t maxFetched;  // beyond the first bytes
    };
    // Assets longer than the merge gap, so that only the bound on ranges merges distant changes.
    const uint64_t asset = 5000;
    const Case cases[] = {
        {"nothing changed", [](auto&) {}, 0, 0},
        {"one asset changed", [](auto& v) { v[17] = 2; }, 1, asset},
        {"two neighbours changed: one range", [](auto& v) { v[5] = v[6] = 2; }, 1, 2 * asset},
        {"the last asset changed", [](auto& v) { v[n - 1] = 2; }, 1, asset},
        {"an asset removed (the others move)", [](auto& v) { v[3] = -1; }, 0, 0},
        {"an asset added", [](auto& v) { v.push_back(1); }, 1, asset},
        {"every other asset changed: ranges merged to the bound",
         [](auto& v) {
             for (int i = 0; i < n; i += 2)
                 v[static_cast<size_t>(i)] = 2;
         },
         8, n * asset},
    };
    const auto before = Assets(Versions(n), asset);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto versions = Versions(n);
        c.change(versions);
        const auto after = Assets(versions, asset);
        const auto oldTable = TableOf(before);
        const auto newTable = TableOf(after);
        const auto plan = engine::PlanPackageDelta(oldTable.entries, newTable.entries, newTable.end,
                                                   after.size());
        EXPECT_EQ(Apply(plan, before, after), after);
        EXPECT_LE(plan.fetchRanges(), c.maxRanges);
        EXPECT_LE(plan.fetchBytes() - plan.headSize, c.maxFetched);
    }
}

TEST(PackageDelta, OldFilesWithoutHashesAndOddTablesAreFetched) {
    const auto before = Assets(Versions(10), 2000, 1);
    const auto after = Assets(Versions(10));
    const auto plan = engine::PlanPackageDelta(TableOf(before).entries, TableOf(after).entries,
                                               TableOf(after).end, after.size());
    EXPECT_EQ(Apply(plan, before, after), after);
    EXPECT_EQ(plan.fetchBytes(), after.size()) << "format 1 has nothing to match by";
    EXPECT_FALSE(plan.worthwhile());

    // First bytes already at hand beyond the table (a generous first range) are not fetched or
    // copied again, even in the middle of an entry.
    const auto same = Assets(Versions(10));
    const auto t = TableOf(same);
    const auto head = engine::PlanPackageDelta(t.entries, t.entries, t.end + 1000, same.size());
    EXPECT_EQ(Apply(head, same, same), same);
    EXPECT_EQ(head.fetchBytes(), t.end + 1000);

    // Two entries claiming the same bytes (no file pkgtool writes) still give the new file.
    auto overlapping = t.entries;
    overlapping[1].offset = overlapping[0].offset;
    overlapping[1].hash = overlapping[0].hash;
    overlapping[1].storedSize = overlapping[0].storedSize;
    const auto odd = engine::PlanPackageDelta(t.entries, overlapping, t.end, same.size());
    EXPECT_EQ(Apply(odd, same, same), same);
}

TEST(PackageDelta, LongRangesAreAskedForInPiecesAndSmallOldFilesCannotPay) {
    const auto before = Assets(Versions(4), 1000);
    auto versions = Versions(4);
    versions[1] = versions[2] = 2;
    const auto after = Assets(versions, 1000);
    engine::DeltaLimits limits;
    limits.maxRequestBytes = 300;
    const auto plan = engine::PlanPackageDelta(TableOf(before).entries, TableOf(after).entries,
                                               TableOf(after).end, after.size(), limits);
    EXPECT_EQ(plan.fetchRanges(), 1u);
    EXPECT_EQ(plan.fetchRequests(), 7u) << "2000 bytes in pieces of 300";

    EXPECT_TRUE(engine::DeltaMayPay(1 << 20, 4096, 1 << 20));
    EXPECT_FALSE(engine::DeltaMayPay(1000, 900, 1 << 20)) << "little old data to reuse";
    EXPECT_FALSE(engine::DeltaMayPay(1 << 20, 900000, 1 << 20)) << "the table is most of it";
}

}  // namespace
}  // namespace keel::engine_services_test
