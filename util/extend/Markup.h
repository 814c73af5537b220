// Rich-text markup (ColorText, FontSize) and colour texts of the utility class.
#pragma once

#include <string>
#include <string_view>

#include "engine/math/Color.h"

namespace keel::extend {

struct Markup {
    // "<color=" + color + ">" + tx + "</color>"
    static std::string ColorText(std::string_view tx, std::string_view color);
    // "<size=N>tx</size>"
    static std::string FontSize(std::string_view tx, int size);

    // "RRGGBBAA" in upper-case hex: each channel × 255 rounded half to even, not clamped (a
    // channel above 1 gives more digits, a negative one its 32-bit two's complement).
    static std::string ColorToHex(const engine::Color& color);
    // "RRGGBB" (alpha 1) or "RRGGBBAA", either case. Throws engine::ArgumentRangeError for other
    // lengths (a leading "#" included) and engine::FormatError for non-hex characters.
    static engine::Color HexToColor(std::string_view hex);
};

}  // namespace keel::extend
