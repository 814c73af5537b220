// DecryptFromBytes on any input: the first 8 bytes are the key, the next 8 the IV, the rest the
// ciphertext. It must never crash; a result it accepts must encipher back to the same input.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "engine/Log.h"
#include "net/NetFrame.h"
#include "util/DesCbc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        keel::engine::SetLogSink([](keel::engine::LogLevel, std::string_view) {});
        return true;
    }();
    (void)quiet;
    if (size < 16) return 0;
    std::span<const uint8_t> key(data, 8), iv(data + 8, 8), cipher(data + 16, size - 16);
    keel::NetPayload plain = keel::NetFrame::DecryptFromBytes(cipher, key, iv);
    if (plain && keel::DesCbc::Encrypt(*plain, key, iv) !=
                     std::vector<uint8_t>(cipher.begin(), cipher.end())) {
        std::abort();
    }
    return 0;
}
