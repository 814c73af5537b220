// gzip input from outside: any bytes either decompress or raise engine::Error, nothing else;
// what decompresses compresses and decompresses back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "engine/Errors.h"
#include "util/Compress.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> plain;
    try {
        plain = keel::Compress::Decompress(std::span(data, size));
    } catch (const keel::engine::Error&) {
        return 0;
    }
    if (keel::Compress::Decompress(keel::Compress::CompressData(plain)) != plain) std::abort();
    return 0;
}
