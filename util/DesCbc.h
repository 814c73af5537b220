// DES in CBC mode with PKCS#7 padding over a byte span, with a caller-given 8-byte key and IV.
// Failures (wrong key or IV length, a weak key, bad length or padding) throw DesCbcError.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/Errors.h"

namespace keel {

class DesCbcError : public engine::Error {
public:
    using engine::Error::Error;
};

class DesCbc {
public:
    static constexpr std::size_t KeySize = 8;
    static constexpr std::size_t BlockSize = 8;

    // Pads with PKCS#7 (always 1 to 8 bytes), so the result is 8 to 8 × n bytes long.
    static std::vector<std::uint8_t> Encrypt(std::span<const std::uint8_t> plain,
                                             std::span<const std::uint8_t> key,
                                             std::span<const std::uint8_t> iv);

    // Checks the length (a non-empty multiple of 8) and the whole padding before returning.
    static std::vector<std::uint8_t> Decrypt(std::span<const std::uint8_t> cipher,
                                             std::span<const std::uint8_t> key,
                                             std::span<const std::uint8_t> iv);
    // Decrypt without an exception, for paths that decipher every received message: the plain
    // text, or none with `error` set to the text Decrypt would throw.
    static std::optional<std::vector<std::uint8_t>> TryDecrypt(std::span<const std::uint8_t> cipher,
                                                               std::span<const std::uint8_t> key,
                                                               std::span<const std::uint8_t> iv,
                                                               std::string& error);
};

}  // namespace keel
