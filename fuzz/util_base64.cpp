// Base64 text from outside: it decodes or raises engine::FormatError; decoded bytes encode to a
// text that decodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/Errors.h"
#include "util/UtilsExtend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<uint8_t> bytes;
    try {
        bytes = keel::UtilsExtend::Base64ToBytes(text);
    } catch (const keel::engine::FormatError&) {
        return 0;
    }
    if (keel::UtilsExtend::Base64ToBytes(keel::UtilsExtend::ToBase64(bytes)) != bytes) std::abort();
    if (bytes.size() > size) std::abort();
    return 0;
}
