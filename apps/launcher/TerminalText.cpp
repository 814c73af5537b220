#include "TerminalText.h"

#include <cstdint>
#include <iterator>
#include <utility>

namespace keel::launcher_app {
namespace {

struct Range {
    char32_t first, last;
};

// Wide and fullwidth characters (CJK, Hangul, fullwidth forms, emoji).
constexpr Range kWide[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE30, 0xFE4F},   {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
};

// Combining marks, zero-width spaces and joiners, variation selectors.
constexpr Range kZero[] = {
    {0x0300, 0x036F},
    {0x200B, 0x200F},
    {0x20D0, 0x20FF},
    {0xFE00, 0xFE0F},
};

bool In(const Range* first, const Range* last, char32_t c) {
    for (; first != last; ++first) {
        if (c >= first->first && c <= first->last) return true;
    }
    return false;
}

size_t Columns(char32_t c) {
    if (In(std::begin(kZero), std::end(kZero), c)) return 0;
    return In(std::begin(kWide), std::end(kWide), c) ? 2 : 1;
}

// The code point at `at` and its length in bytes; a byte that starts no valid sequence is one
// character of its own.
std::pair<char32_t, size_t> Decode(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80         ? 1
                          : (lead >> 5) == 6  ? 2
                          : (lead >> 4) == 14 ? 3
                          : (lead >> 3) == 30 ? 4
                                              : 0;
    if (length == 0 || at + length > text.size()) return {lead, 1};
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next >> 6) != 2) return {lead, 1};
        c = (c << 6) | (next & 0x3F);
    }
    return {c, length};
}

}  // namespace

size_t DisplayWidth(std::string_view text) {
    size_t width = 0;
    for (size_t at = 0; at < text.size();) {
        const auto [c, length] = Decode(text, at);
        width += Columns(c);
        at += length;
    }
    return width;
}

std::string FitColumns(std::string_view text, size_t columns) {
    if (DisplayWidth(text) <= columns) return std::string(text);
    if (columns == 0) return {};
    std::string out;
    size_t width = 0;
    for (size_t at = 0; at < text.size();) {
        const auto [c, length] = Decode(text, at);
        if (width + Columns(c) > columns - 1) break;  // room for the ellipsis
        width += Columns(c);
        out.append(text.substr(at, length));
        at += length;
    }
    return out + "…";
}

}  // namespace keel::launcher_app
