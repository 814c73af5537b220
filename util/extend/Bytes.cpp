/*
 * Converts between values and bytes: integers and floats, Base64, hex, MD5 and DES-CBC. The
 * functions share no mutable state and can be called in any order, but they fail in different
 * ways. Malformed Base64 and a too short span in BytesToIntBigEnd throw, BytesToInt answers 0 for
 * a wrong length, and the DES pair logs the error and returns an empty optional.
 */
#include "util/extend/Bytes.h"

#include <nettle/md5.h>

#include <array>
#include <bit>
#include <cstring>

#include "engine/Errors.h"
#include "engine/Hex.h"
#include "engine/Log.h"
#include "util/DesCbc.h"
#include "util/text/Utf8.h"

namespace keel::extend {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kBadBase64 =
    "The input is not a valid Base-64 string as it contains a non-base 64 character, more than "
    "two padding characters, or an illegal character among the padding characters.";

Bytes BigEndian(int value) {
    // Shifting the unsigned form is well defined for negative values too: -2 gives FF FF FF FE.
    const auto u = static_cast<std::uint32_t>(value);
    return {static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
            static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
}

int ReadBigEndian(ByteSpan src) {
    // A length other than four reads as 0, which callers cannot tell from an encoded zero.
    if (src.size() != 4) return 0;
    // Each byte is widened to unsigned first; promoted to int, a top byte of 80 hex or more would
    // shift into the sign bit.
    return static_cast<int>(std::uint32_t{src[0]} << 24 | std::uint32_t{src[1]} << 16 |
                            std::uint32_t{src[2]} << 8 | std::uint32_t{src[3]});
}

int SextetOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool IsBase64Space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

template <class F>
std::optional<Bytes> GuardedDes(F&& run) {
    try {
        // Only exceptions derived from std::exception become an empty result; others pass through
        // to the caller.
        return run();
    } catch (const std::exception& e) {
        engine::LogError(e.what());
        return std::nullopt;
    }
}

}  // namespace

Bytes ByteCodecs::IntToBytes(int value) {
    return BigEndian(value);
}
// Writes the same order as IntToBytes, most significant byte first: 1 becomes 00 00 00 01.
// BytesToIntLittEnd reads it back.
Bytes ByteCodecs::IntToBytesLittEnd(int value) {
    return BigEndian(value);
}

// Least significant byte first: 1 becomes 01 00 00 00. BytesToIntBigEnd is the matching reader.
Bytes ByteCodecs::IntoBytesBigEnd(int num) {
    const auto u = static_cast<std::uint32_t>(num);
    return {static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(u >> 8),
            static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 24)};
}

int ByteCodecs::BytesToInt(ByteSpan src) {
    return ReadBigEndian(src);
}
int ByteCodecs::BytesToIntLittEnd(ByteSpan src) {
    return ReadBigEndian(src);
}

int ByteCodecs::BytesToIntBigEnd(ByteSpan data) {
    // A longer span is accepted and only its first four bytes are read, unlike BytesToInt, which
    // wants exactly four.
    if (data.size() < 4) throw engine::IndexError("Index was outside the bounds of the array.");
    return static_cast<int>(std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                            std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24);
}

int ByteCodecs::SingleToInt32Bits(float value) {
    // Keeps the bit pattern rather than the number: 1.0f becomes 3F800000 hex, not 1.
    return std::bit_cast<int>(value);
}
float ByteCodecs::Int32BitsToSingle(int value) {
    return std::bit_cast<float>(value);
}

std::string ByteCodecs::ToBase64(ByteSpan bys) {
    std::string out;
    out.reserve((bys.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bys.size(); i += 3) {
        // Three bytes form 24 bits, cut into four groups of six: "Man" gives 19, 22, 5, 46,
        // written "TWFu".
        const std::uint32_t n =
            std::uint32_t{bys[i]} << 16 | std::uint32_t{bys[i + 1]} << 8 | bys[i + 2];
        out.push_back(kAlphabet[n >> 18]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(kAlphabet[(n >> 6) & 63]);
        out.push_back(kAlphabet[n & 63]);
    }
    if (const std::size_t rest = bys.size() - i; rest > 0) {
        // Missing bytes count as zero bits and "=" fills the group: the single byte "M" becomes
        // "TQ==".
        const std::uint32_t n =
            std::uint32_t{bys[i]} << 16 | (rest == 2 ? std::uint32_t{bys[i + 1]} << 8 : 0);
        out.push_back(kAlphabet[n >> 18]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(n >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

Bytes ByteCodecs::Base64ToBytes(std::string_view base64String) {
    // Significant characters only; then the length must be a multiple of 4 with at most two
    // padding characters, all at the very end.
    std::string chars;
    chars.reserve(base64String.size());
    for (char c : base64String) {
        if (!IsBase64Space(c)) chars.push_back(c);
    }
    if (chars.size() % 4 != 0) throw engine::FormatError(std::string(kBadBase64));
    std::size_t padding = 0;
    while (padding < chars.size() && chars[chars.size() - 1 - padding] == '=')
        ++padding;
    if (padding > 2) throw engine::FormatError(std::string(kBadBase64));
    // Only trailing padding is cut off here; an "=" further forward reaches SextetOf, which
    // rejects it.
    const std::size_t data = chars.size() - padding;
    Bytes out;
    out.reserve(data * 3 / 4);
    std::uint32_t acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < data; ++i) {
        const int v = SextetOf(chars[i]);
        if (v < 0) throw engine::FormatError(std::string(kBadBase64));
        acc = (acc << 6) | static_cast<std::uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            // Takes a byte as soon as eight bits are there and keeps the rest: the count runs 6,
            // 12 to 4, 10 to 2, 8 to 0. Bits left after the last character are dropped unchecked,
            // so "TR==" decodes like "TQ==".
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
            acc &= (1u << bits) - 1;
        }
    }
    return out;
}

std::string ByteCodecs::ByesToHex(ByteSpan by) {
    return engine::ToHex(by);
}

std::string ByteCodecs::MD5Encrypt(std::string_view strText) {
    const std::string utf8 = text::SanitizeUtf8(strText);
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, utf8.size(), reinterpret_cast<const std::uint8_t*>(utf8.data()));
    std::array<std::uint8_t, MD5_DIGEST_SIZE> digest{};
    md5_digest(&ctx, digest.size(), digest.data());
    // The digest is passed through the text conversion, not written as hex, so the result need not
    // be 16 bytes long or hold the digest's bytes unchanged.
    return text::SanitizeUtf8(std::span<const std::uint8_t>(digest));
}

std::optional<Bytes> ByteCodecs::EncryptFromBytes(ByteSpan cryptBytes, ByteSpan tmpkey,
                                                  ByteSpan tmpiv) {
    // Capturing by reference is enough because GuardedDes runs the lambda before it returns.
    return GuardedDes([&] { return DesCbc::Encrypt(cryptBytes, tmpkey, tmpiv); });
}

std::optional<Bytes> ByteCodecs::DecryptFromBytes(ByteSpan cryptBytes, ByteSpan tmpkey,
                                                  ByteSpan tmpiv) {
    return GuardedDes([&] { return DesCbc::Decrypt(cryptBytes, tmpkey, tmpiv); });
}

}  // namespace keel::extend
