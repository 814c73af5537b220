// Colors: `Color` with float channels (nominally 0..1) and `Color32` with 8-bit channels.
#pragma once

#include <cstdint>

#include "engine/math/Mathf.h"
#include "engine/math/Vector4.h"

namespace keel::engine {

// Declared ahead because Color has a constructor that takes a Color32, while Color32 in turn
// converts from a complete Color.
struct Color32;

// Nothing here clamps the channels, so sums and scaled colors may leave 0..1; the clamping happens
// on conversion to Color32. A default Color is transparent black, equal to clear and not to black,
// whose alpha is 1.
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr Color() = default;
    // Leaving out alpha gives an opaque color, unlike the default constructor, which leaves alpha
    // at 0.
    constexpr Color(float rValue, float gValue, float bValue, float aValue = 1.0f)
        : r(rValue), g(gValue), b(bValue), a(aValue) {}
    constexpr explicit Color(const Vector4& v) : r(v.x), g(v.y), b(v.z), a(v.w) {}
    constexpr explicit operator Vector4() const { return {r, g, b, a}; }

    static const Color white;
    static const Color black;
    static const Color red;
    static const Color green;
    static const Color blue;
    static const Color clear;
    // The customary warm yellow (255, 235, 4), not pure (1, 1, 0).
    static const Color yellow;
    static const Color cyan;
    static const Color magenta;
    static const Color gray;
    static const Color grey;

    float& operator[](int i) {
        switch (i) {
            case 0:
                return r;
            case 1:
                return g;
            case 2:
                return b;
            case 3:
                return a;
            default:
                throw IndexError("Color index out of range: " + std::to_string(i));
        }
    }
    // The cast lets both overloads share one switch and one range check; the reference is read at
    // once and returned as a copy, so a const color is not modified.
    float operator[](int i) const { return const_cast<Color&>(*this)[i]; }

    // Perceived brightness of the color channels.
    constexpr float grayscale() const { return 0.299f * r + 0.587f * g + 0.114f * b; }
    // Alpha is left out: (0.2, 0.6, 0.4, 1) gives 0.6.
    constexpr float maxColorComponent() const { return Mathf::Max(Mathf::Max(r, g), b); }

    // Alpha takes part like the other channels, so adding two opaque colors gives an alpha of 2.
    constexpr Color& operator+=(const Color& o) {
        return r += o.r, g += o.g, b += o.b, a += o.a, *this;
    }
    constexpr Color& operator-=(const Color& o) {
        return r -= o.r, g -= o.g, b -= o.b, a -= o.a, *this;
    }
    // Scales alpha too: white * 0.5 is (0.5, 0.5, 0.5, 0.5), a half-transparent gray and not the
    // opaque gray constant.
    constexpr Color& operator*=(float s) { return r *= s, g *= s, b *= s, a *= s, *this; }
    constexpr Color& operator/=(float s) { return r /= s, g /= s, b /= s, a /= s, *this; }
    friend constexpr Color operator+(Color x, const Color& y) { return x += y; }
    friend constexpr Color operator-(Color x, const Color& y) { return x -= y; }
    friend constexpr Color operator*(Color x, float s) { return x *= s; }
    friend constexpr Color operator*(float s, Color x) { return x *= s; }
    friend constexpr Color operator/(Color x, float s) { return x /= s; }
    // Channel-wise product (tinting).
    friend constexpr Color operator*(const Color& x, const Color& y) {
        return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a};
    }
    // Approximate equality, as for vectors: squared distance of the channels below 1e-10.
    friend constexpr bool operator==(const Color& x, const Color& y) {
        // The tolerance is a distance of about 1e-5, far below one 8-bit step (1/255, about
        // 0.004), so colors converted from different Color32 values still compare unequal.
        return Vector4(x) == Vector4(y);
    }
    static constexpr bool ExactlyEqual(const Color& x, const Color& y) {
        return x.r == y.r && x.g == y.g && x.b == y.b && x.a == y.a;
    }

    // A t outside 0..1 extrapolates: a channel going from 0.2 to 0.6 reaches 0.8 at t = 1.5.
    static constexpr Color LerpUnclamped(const Color& x, const Color& y, float t) {
        return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t,
                x.a + (y.a - x.a) * t};
    }
    static constexpr Color Lerp(const Color& x, const Color& y, float t) {
        return LerpUnclamped(x, y, Mathf::Clamp01(t));
    }

    // Defined after Color32.
    constexpr Color(const Color32& c);
};

// Defined here because the type is complete only after its closing brace.
inline constexpr Color Color::white{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Color Color::black{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Color Color::red{1.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Color Color::green{0.0f, 1.0f, 0.0f, 1.0f};
inline constexpr Color Color::blue{0.0f, 0.0f, 1.0f, 1.0f};
inline constexpr Color Color::clear{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Color Color::yellow{1.0f, 235.0f / 255.0f, 4.0f / 255.0f, 1.0f};
inline constexpr Color Color::cyan{0.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Color Color::magenta{1.0f, 0.0f, 1.0f, 1.0f};
inline constexpr Color Color::gray{0.5f, 0.5f, 0.5f, 1.0f};
// Copies gray, so it has to stay below that definition: a constant expression can't read a
// constant that is not yet initialized.
inline constexpr Color Color::grey{Color::gray};

// Channels 0..255. Converting from Color clamps each channel to 0..1 and rounds to nearest.
struct Color32 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    constexpr Color32() = default;
    constexpr Color32(std::uint8_t rValue, std::uint8_t gValue, std::uint8_t bValue,
                      std::uint8_t aValue)
        : r(rValue), g(gValue), b(bValue), a(aValue) {}
    // Implicit, as is the conversion back, so either type can be passed where the other is
    // expected; this direction loses precision and anything outside 0..1.
    constexpr Color32(const Color& c)
        : r(ToByte(c.r)), g(ToByte(c.g)), b(ToByte(c.b)), a(ToByte(c.a)) {}

    // Compares the bytes exactly, with no tolerance as Color has.
    friend constexpr bool operator==(const Color32&, const Color32&) = default;

    // Each channel saturates on its own, so extrapolating stops at 0 or 255 instead of wrapping
    // around.
    static constexpr Color32 LerpUnclamped(const Color32& x, const Color32& y, float t) {
        return {Channel(x.r, y.r, t), Channel(x.g, y.g, t), Channel(x.b, y.b, t),
                Channel(x.a, y.a, t)};
    }
    static constexpr Color32 Lerp(const Color32& x, const Color32& y, float t) {
        return LerpUnclamped(x, y, Mathf::Clamp01(t));
    }

private:
    // NaN counts as 0.
    static constexpr std::uint8_t ToByte(float channel) {
        // Adding 0.5 before the truncating cast rounds to nearest: 0.5 gives 128.0 and so 128,
        // while 1.0 gives 255.5 and so 255. The test is written as "greater than 0" so that NaN
        // fails it and takes the 0 branch.
        float v = channel > 0.0f ? Mathf::Min(channel, 1.0f) * 255.0f + 0.5f : 0.0f;
        return static_cast<std::uint8_t>(v);
    }
    static constexpr std::uint8_t Channel(std::uint8_t from, std::uint8_t to, float t) {
        // Works in float so that a falling channel has a negative difference: 200 to 100 at t =
        // 0.25 gives 175.
        float v =
            static_cast<float>(from) + (static_cast<float>(to) - static_cast<float>(from)) * t;
        // The limits come before the cast because converting an out-of-range float to an 8-bit
        // integer is undefined. The fraction is dropped, not rounded: halfway from 0 to 255 is
        // 127.5, which gives 127.
        return v <= 0.0f ? 0 : (v >= 255.0f ? 255 : static_cast<std::uint8_t>(v));
    }
};

// Dividing by 255 maps 255 to exactly 1. Converting back with ToByte restores the same byte, since
// its rounding absorbs the small float error.
constexpr Color::Color(const Color32& c)
    : r(static_cast<float>(c.r) / 255.0f),
      g(static_cast<float>(c.g) / 255.0f),
      b(static_cast<float>(c.b) / 255.0f),
      a(static_cast<float>(c.a) / 255.0f) {}

}  // namespace keel::engine
