// DES-CBC (PKCS#7) of texts with the configured key and IV, as Base64; used for short texts the
// game stores or sends. Key and IV are the settings util.desHelper.key and util.desHelper.iv.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace keel {

class DESHelper {
public:
    DESHelper() = delete;

    // Base64 of the encrypted UTF-8 bytes of `normalTxt`.
    static std::string DesEncrypt(std::string_view normalTxt);
    // "_%_" reads as "/" and "-%-" as "#" first; none when the result is not Base64. A failed
    // decryption (wrong key, bad padding) throws DesCbcError.
    static std::optional<std::string> DesDecrypt(std::string_view securityTxt);

    // The configured 8-byte key and IV, read from the settings on first use and kept. Throws
    // engine::Error naming the setting when one is missing or not 8 bytes.
    static std::span<const std::uint8_t, 8> _KEY();
    static std::span<const std::uint8_t, 8> _IV();

    // A setting's value as 8 bytes: 16 hex digits, or a text of exactly 8 bytes used as is.
    static std::optional<std::array<std::uint8_t, 8>> ParseKeySetting(std::string_view value);
};

}  // namespace keel
