// What a launcher that holds one version of a package fetches to update it to another: the
// same plan the launcher makes (engine/package/PackageDelta.h), measured on the two files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace keel::pkgtool {

struct DeltaSize {
    uint64_t bytes = 0;   // fetched: the new file's first bytes and its changed entries
    size_t requests = 0;  // range requests
    bool used = false;    // the launcher takes it (it saves enough over the whole file)
};

// None when no delta is possible: a file is missing or is no package of format version 2.
std::optional<DeltaSize> MeasureDelta(const std::string& oldFile, const std::string& newFile);

}  // namespace keel::pkgtool
