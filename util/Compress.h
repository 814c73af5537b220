// gzip (RFC 1952) of byte arrays and of texts carried as Base64. Every failure is raised as a
// plain engine::Error that carries only the message of what went wrong.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keel {

class Compress {
public:
    Compress() = delete;

    // Default compression level.
    static std::vector<std::uint8_t> CompressData(std::span<const std::uint8_t> data);
    // Concatenated gzip members decompress one after the other; a truncated or corrupt stream,
    // or bytes after the last member that are not another member, are an error.
    static std::vector<std::uint8_t> Decompress(std::span<const std::uint8_t> data);

    static std::string CompressString(std::string_view str);
    // Invalid UTF-8 in the result reads as U+FFFD.
    static std::string DecompressString(std::string_view str);
};

}  // namespace keel
