/*
 * Works out what updating one package file to another would fetch, from the two files alone. Each
 * file is read whole and its table parsed; both tables then go to the engine's delta planner,
 * whose plan is turned into byte and request counts. A missing file or one that does not parse
 * gives an empty result, not an exception.
 */
#include "DeltaSize.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/package/Package.h"
#include "engine/package/PackageDelta.h"

namespace fs = std::filesystem;

namespace keel::pkgtool {

namespace {

struct Table {
    std::vector<engine::Package::Entry> entries;
    uint64_t end = 0;  // header and table
    uint64_t size = 0;
    uint32_t version = 0;
};

std::optional<Table> ReadTable(const std::string& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    try {
        Table t;
        t.size = bytes.size();
        t.end = engine::Package::TableEnd(bytes, t.size);
        t.entries = engine::Package::ParseTable(bytes, nullptr, t.size, &t.version);
        return t;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<DeltaSize> MeasureDelta(const std::string& oldFile, const std::string& newFile) {
    auto before = ReadTable(oldFile);
    auto after = ReadTable(newFile);
    if (!before || !after || before->version < 2 || after->version < 2) return std::nullopt;
    // As the launcher asks: a first range sized after the old table, then the rest of the new
    // table when it is larger.
    const uint64_t guess = engine::DeltaHeadGuess(before->end, after->size);
    // The head has to cover the new table in full: with a guess of 4000 and a table ending at 5000
    // it is 5000, and the second range adds one request below.
    const uint64_t head = std::max(guess, after->end);
    auto plan = engine::PlanPackageDelta(before->entries, after->entries, head, after->size);
    return DeltaSize{
        plan.fetchBytes(), (head > guess ? 2u : 1u) + plan.fetchRequests(),
        plan.worthwhile() && engine::DeltaMayPay(before->size, before->end, after->size)};
}

}  // namespace keel::pkgtool
