#include "engine/bundle/Hash128.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/Errors.h"
#include "engine/Hex.h"

namespace keel::engine {

std::optional<Hash128> Hash128::Parse(std::string_view hex) {
    Hash128 h;
    if (!ParseHexInto(hex, h.bytes)) return std::nullopt;
    return h;
}

bool Hash128::isValid() const {
    for (uint8_t b : bytes)
        if (b) return true;
    return false;
}

std::string Hash128::ToString() const {
    return ToHex(bytes);
}

struct Hash128Builder::State {
    sha256_ctx ctx;
};

Hash128Builder::Hash128Builder() : state(new State) {
    sha256_init(&state->ctx);
}
Hash128Builder::~Hash128Builder() {
    delete state;
}

void Hash128Builder::Update(std::span<const uint8_t> data) {
    sha256_update(&state->ctx, data.size(), data.data());
}

Hash128 Hash128Builder::Finish() {
    uint8_t digest[SHA256_DIGEST_SIZE];
    sha256_digest(&state->ctx, sizeof digest, digest);  // also re-initialises
    Hash128 h;
    std::memcpy(h.bytes.data(), digest, 16);
    return h;
}

Hash128 Hash128::Compute(std::span<const uint8_t> data) {
    Hash128Builder b;
    b.Update(data);
    return b.Finish();
}

Hash128 Hash128::ComputeFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw IOError("cannot open " + path + ": " + std::strerror(errno));
    Hash128Builder b;
    std::vector<uint8_t> buffer(1 << 16);
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            int e = errno;
            ::close(fd);
            throw IOError("cannot read " + path + ": " + std::strerror(e));
        }
        if (n == 0) break;
        b.Update(buffer.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    return b.Finish();
}

#if defined(__x86_64__)
namespace {

// Carry-less multiplication folding (the method of Intel's "Fast CRC computation for generic
// polynomials using PCLMULQDQ"): four 128-bit lanes are folded forward over 64-byte blocks,
// then into one lane, which is reduced by the table code. Bit-reflected constants for the zlib
// polynomial: (x^n mod P) reflected and shifted left by one, for n = 512+32, 512-32 (four
// lanes ahead) and 128+32, 128-32 (one lane ahead).
__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i lane, __m128i k, __m128i next) {
    __m128i lo = _mm_clmulepi64_si128(lane, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(lane, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// The CRC (zlib convention) of `size` bytes; `size` is at least 64 and a multiple of 16.
__attribute__((target("pclmul,sse2"))) uint32_t FoldBlocks(uint32_t crc, const uint8_t* p,
                                                           size_t size) {
    auto load = [](const uint8_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(~crc)));
    __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
    p += 64;
    size -= 64;
    const __m128i four = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    while (size >= 64) {
        x0 = Fold(x0, four, load(p));
        x1 = Fold(x1, four, load(p + 16));
        x2 = Fold(x2, four, load(p + 32));
        x3 = Fold(x3, four, load(p + 48));
        p += 64;
        size -= 64;
    }
    const __m128i one = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    x0 = Fold(x0, one, x1);
    x0 = Fold(x0, one, x2);
    x0 = Fold(x0, one, x3);
    for (; size >= 16; p += 16, size -= 16)
        x0 = Fold(x0, one, load(p));
    // What is left is congruent to the 16 bytes of the lane read as a message with a zero
    // register: their CRC with the register preset to all ones (which zlib inverts first).
    alignas(16) uint8_t rest[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(rest), x0);
    return static_cast<uint32_t>(crc32(0xFFFFFFFFul, rest, sizeof rest));
}

bool HasCarrylessMultiply() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
    return has;
}

}  // namespace
#endif

uint32_t Crc32(std::span<const uint8_t> data, uint32_t crc) {
    uLong c = crc;
    const uint8_t* p = data.data();
    size_t left = data.size();
#if defined(__x86_64__)
    if (left >= 256 && HasCarrylessMultiply()) {
        const size_t blocks = left & ~size_t{15};
        c = FoldBlocks(crc, p, blocks);
        p += blocks;
        left -= blocks;
    }
#endif
    while (left > 0) {
        uInt chunk = left > (1u << 30) ? (1u << 30) : static_cast<uInt>(left);
        c = crc32(c, p, chunk);
        p += chunk;
        left -= chunk;
    }
    return static_cast<uint32_t>(c);
}

}  // namespace keel::engine
