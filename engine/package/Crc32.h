// CRC-32 (the zlib polynomial): the checksum of a package's table and entries, and the "CRC" a
// manifest gives for a whole package file.
#pragma once

#include <cstdint>
#include <span>

namespace keel::engine {

// The CRC-32 of `data`, continuing from `crc` (0 to start).
uint32_t Crc32(std::span<const uint8_t> data, uint32_t crc = 0);

}  // namespace keel::engine
