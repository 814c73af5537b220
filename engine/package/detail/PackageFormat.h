// Constants and little-endian helpers of the package file format (docs/package-format.md).
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Errors.h"
#include "engine/PathSegment.h"

namespace keel::engine::package_format {

inline constexpr char kMagic[8] = {'K', 'E', 'E', 'L', 'P', 'K', 'G', '\0'};
// Version 2 adds each entry's content hash; version 1 files are still read.
inline constexpr uint32_t kVersion = 2;
inline constexpr uint32_t kFirstVersion = 1;
inline constexpr size_t kHeaderSize = 40;
inline constexpr uint64_t kMaxTableSize = 64ull << 20;
// The 64-bit suffix is needed here: 4 << 30 is 4294967296, one more than 32 bits can hold.
inline constexpr uint64_t kMaxAssetSize = 4ull << 30;
inline constexpr size_t kMinEntrySize = 2 + 1 + 2 + 4 + 4 + 8 + 8 + 8 + 4;
inline constexpr size_t kEntryHashSize = 16;  // version 2 and later

// The terms above sum to 41, so version 1 gives 41 bytes and version 2 gives 41 + 16 = 57.
inline constexpr size_t MinEntrySize(uint32_t version) {
    return kMinEntrySize + (version >= 2 ? kEntryHashSize : 0);
}
inline constexpr uint8_t kFlagReadable = 1;

// The last segment of an asset path: the name of a main asset's object.
inline std::string_view LastSegment(std::string_view path) {
    return LastPathSegment(path);
}

class Writer {
public:
    std::vector<uint8_t> bytes;
    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v) { Raw(&v, 2); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void U64(uint64_t v) { Raw(&v, 8); }
    void F32(float v) { Raw(&v, 4); }
    // A 2-byte length comes first, then the characters with no terminator, so "abc" takes 5 bytes.
    void Str(std::string_view s) {
        U16(static_cast<uint16_t>(s.size()));
        Raw(s.data(), s.size());
    }
    void Raw(const void* p, size_t n) {
        auto* b = static_cast<const uint8_t*>(p);
        bytes.insert(bytes.end(), b, b + n);  // little-endian hosts only (x86-64, arm64)
    }
};

// Reads back what Writer appends, in the same order and widths. It only views the bytes, so their
// owner must outlive it; Str returns a copy.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : data(bytes) {}
    uint8_t U8() { return Take<uint8_t>(); }
    uint16_t U16() { return Take<uint16_t>(); }
    uint32_t U32() { return Take<uint32_t>(); }
    uint64_t U64() { return Take<uint64_t>(); }
    float F32() { return Take<float>(); }
    void Raw(void* out, size_t n) {
        Need(n);
        std::memcpy(out, data.data() + pos, n);
        pos += n;
    }
    std::string Str() {
        size_t n = U16();
        Need(n);
        std::string s(reinterpret_cast<const char*>(data.data() + pos), n);
        pos += n;
        return s;
    }
    size_t left() const { return data.size() - pos; }

private:
    template <class T>
    T Take() {
        // The bounds check comes before the copy and the advance, so a failed read leaves pos
        // where it was. The copy goes through memcpy because pos may not be aligned for T.
        Need(sizeof(T));
        T v;
        std::memcpy(&v, data.data() + pos, sizeof(T));
        pos += sizeof(T);
        return v;
    }
    void Need(size_t n) const {
        // pos never passes the end, so the subtraction cannot wrap, whereas pos + n could for a
        // huge n. With 10 bytes and pos at 8, asking for 4 compares 2 < 4 and throws.
        if (data.size() - pos < n) throw FormatError("package table is truncated");
    }
    std::span<const uint8_t> data;
    size_t pos = 0;
};

}  // namespace keel::engine::package_format
