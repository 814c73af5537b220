/*
 * Builds rich-text tags by plain concatenation, without escaping the text, and converts colours to
 * and from hex digits. ColorToHex scales through Channel, while HexToColor reads digit pairs
 * through HexDigit, which turns a bad character into an exception.
 */
#include "util/extend/Markup.h"

#include <cmath>

#include "engine/Errors.h"
#include "engine/Hex.h"
#include "util/Format.h"

namespace keel::extend {
namespace {

int Channel(float value) {
    // 0.5 gives 127.5, which rounds to 128 and prints as 80.
    const double scaled = std::nearbyint(static_cast<double>(value) * 255.0);  // ties to even
    // NaN and values outside the int range are settled before the cast, since converting them to
    // int is undefined behaviour.
    if (std::isnan(scaled)) return 0;
    if (scaled >= 2147483647.0) return 2147483647;
    if (scaled <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(scaled);
}

int HexDigit(char c) {
    if (const int value = engine::HexDigitValue(c); value >= 0) return value;
    throw engine::FormatError("Could not find any recognizable digits.");
}

}  // namespace

std::string Markup::ColorText(std::string_view tx, std::string_view color) {
    std::string out = "<color=";
    out.append(color);
    out.push_back('>');
    out.append(tx);
    out += "</color>";
    return out;
}

std::string Markup::FontSize(std::string_view tx, int size) {
    return Format("<size={0}>{1}</size>", size, tx);
}

std::string Markup::ColorToHex(const engine::Color& color) {
    return Format("{0:X2}{1:X2}{2:X2}{3:X2}", Channel(color.r), Channel(color.g), Channel(color.b),
                  Channel(color.a));
}

engine::Color Markup::HexToColor(std::string_view hex) {
    if (hex.size() != 6 && hex.size() != 8) {
        throw engine::ArgumentRangeError("hex", "A colour text has 6 or 8 hex digits.");
    }
    // Alpha starts at 1 and is overwritten only by a fourth pair. "FF8000" gives the bytes 255,
    // 128 and 0, so red 1, green about 0.502, blue 0 and alpha 1.
    float channels[4] = {0, 0, 0, 1};
    for (std::size_t i = 0; i < hex.size() / 2; ++i) {
        const int byte = HexDigit(hex[2 * i]) * 16 + HexDigit(hex[2 * i + 1]);
        channels[i] = static_cast<float>(byte) / 255.0f;
    }
    return engine::Color(channels[0], channels[1], channels[2], channels[3]);
}

}  // namespace keel::extend
