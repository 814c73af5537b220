#include "engine/package/Crc32.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <zlib.h>

namespace keel::engine {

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
