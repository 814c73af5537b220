// Byte and codec operations of the utility class: 32-bit integers in both byte orders, float
// bit patterns, Base64, hex, the MD5 fingerprint text and DES with a caller-given key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keel::extend {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

struct ByteCodecs {
    // The names do not tell the byte order: IntToBytes and IntToBytesLittEnd both write the most
    // significant byte first; IntoBytesBigEnd writes the least significant byte first.
    static Bytes IntToBytes(int value);
    static Bytes IntToBytesLittEnd(int value);
    static Bytes IntoBytesBigEnd(int num);
    // Most significant byte first; 0 unless `src` is exactly 4 bytes.
    static int BytesToInt(ByteSpan src);
    static int BytesToIntLittEnd(ByteSpan src);
    // Least significant byte first from bytes 0-3; throws engine::IndexError below 4 bytes.
    static int BytesToIntBigEnd(ByteSpan data);

    static int SingleToInt32Bits(float value);
    static float Int32BitsToSingle(int value);

    // Standard alphabet, padded, no line breaks.
    static std::string ToBase64(ByteSpan bys);
    // Strict decoding (white space is skipped); throws engine::FormatError for anything else.
    static Bytes Base64ToBytes(std::string_view base64String);
    // Two lower-case hex digits per byte.
    static std::string ByesToHex(ByteSpan by);

    // The 16-byte MD5 digest of the UTF-8 text, read back as UTF-8 (invalid sequences become
    // U+FFFD): a short fingerprint text, neither hex nor Base64.
    static std::string MD5Encrypt(std::string_view strText);

    // DES-CBC with PKCS#7; on any failure the error is logged and the result is none.
    static std::optional<Bytes> EncryptFromBytes(ByteSpan cryptBytes, ByteSpan tmpkey,
                                                 ByteSpan tmpiv);
    static std::optional<Bytes> DecryptFromBytes(ByteSpan cryptBytes, ByteSpan tmpkey,
                                                 ByteSpan tmpiv);
};

// A span over the bytes of a text (no copy).
inline ByteSpan AsBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view AsText(ByteSpan bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace keel::extend
