#include "net/NetFrame.h"

#include <exception>

#include "engine/Errors.h"
#include "engine/Log.h"
#include "engine/RepeatedLog.h"
#include "engine/Settings.h"
#include "util/DesCbc.h"

namespace keel {
namespace {

std::vector<uint8_t> CipherSetting(const char* key) {
    std::string value = engine::Settings::Global().GetString(key);
    bool ascii = true;
    // Unsigned, because where plain char is signed a byte such as 0xC3 would be negative and pass
    // the test below.
    for (unsigned char c : value)
        ascii = ascii && c < 0x80;
    // Size counts bytes, so four two-byte UTF-8 characters reach 8 and only the ASCII test rejects
    // them.
    if (value.size() != DesCbc::KeySize || !ascii) {
        engine::LogError(std::string("setting ") + key + " must hold 8 ASCII characters, it has " +
                         std::to_string(value.size()) +
                         " bytes; payloads of this client cannot be deciphered");
    }
    return std::vector<uint8_t>(value.begin(), value.end());
}

}  // namespace

NetCipher NetCipher::FromSettings() {
    NetCipher cipher;
    cipher.key = CipherSetting("net.desKey");
    cipher.iv = CipherSetting("net.desIv");
    return cipher;
}

int NetFrame::BytesToIntBigEnd(std::span<const uint8_t> data) {
    if (data.size() < 4) {
        throw engine::ArgumentError(
            "data", "at least 4 bytes are needed, got " + std::to_string(data.size()));
    }
    return ReadInt(data.data());
}

std::array<uint8_t, 4> NetFrame::IntoBytesBigEnd(int num) {
    // Shifting the unsigned value keeps negatives well defined: -2 gives FE FF FF FF.
    auto v = static_cast<uint32_t>(num);
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

void NetFrame::LogDecryptFailure(const std::string& error, engine::RepeatedLog* failureLog) {
    if (failureLog) {
        failureLog->Write(error);
    } else {
        engine::LogError(error);
    }
}

}  // namespace keel
