// UTF-8 walking for the utilities that count or cut "characters": one code point each.
// Invalid sequences decode as U+FFFD, one replacement per maximal invalid subpart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace keel::text {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point at `pos` and moves `pos` past it; `pos` must be below `text.size()`.
char32_t DecodeNext(std::string_view text, std::size_t& pos);

void AppendUtf8(std::string& out, char32_t cp);
std::string EncodeUtf8(char32_t cp);

std::size_t CodePointCount(std::string_view text);
std::vector<char32_t> CodePoints(std::string_view text);

// Bytes read as UTF-8 with U+FFFD for each invalid subpart (how text decoders replace).
std::string SanitizeUtf8(std::span<const std::uint8_t> bytes);
inline std::string SanitizeUtf8(std::string_view text) {
    return SanitizeUtf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Unicode decimal digits (general category Nd) and their value 0-9, or -1.
int DecimalDigitValue(char32_t cp);

}  // namespace keel::text
