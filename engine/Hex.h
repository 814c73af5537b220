// Hexadecimal text: reading it (either case) and writing it (lower case): hashes, keys from the
// settings, colours, percent-encoded bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keel::engine {

// The value of one hexadecimal digit, or -1 for any other character.
constexpr int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Fills `out` with the bytes `hex` spells, two digits a byte; false (and `out` unspecified)
// unless `hex` is exactly that many digits.
inline bool ParseHexInto(std::string_view hex, std::span<uint8_t> out) {
    if (hex.size() != 2 * out.size()) return false;
    for (size_t i = 0; i < out.size(); ++i) {
        const int hi = HexDigitValue(hex[2 * i]), lo = HexDigitValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

// The bytes `hex` spells; none for an odd length or a character that is not a digit.
inline std::optional<std::vector<uint8_t>> ParseHex(std::string_view hex) {
    if (hex.size() % 2) return std::nullopt;
    std::vector<uint8_t> out(hex.size() / 2);
    if (!ParseHexInto(hex, out)) return std::nullopt;
    return out;
}

// The two digits of one byte, appended to `out`.
inline void AppendHexByte(std::string& out, uint8_t byte, bool upper = false) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    out += digits[byte >> 4];
    out += digits[byte & 15];
}

// The bytes as hexadecimal text, two digits a byte.
inline std::string ToHex(std::span<const uint8_t> bytes, bool upper = false) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes)
        AppendHexByte(out, b, upper);
    return out;
}

}  // namespace keel::engine
