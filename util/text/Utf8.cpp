/*
 * Turns UTF-8 bytes into code points and back, and looks up the value of decimal digits. Counting,
 * listing and sanitizing all loop over DecodeNext, which owns the validity rules and moves the
 * caller's position by at least one byte per call, so those loops end on malformed input too.
 * Encoding goes through AppendUtf8. Nothing is kept between calls.
 */
#include "util/text/Utf8.h"

#include <algorithm>
#include <array>

#include "engine/Assert.h"

namespace keel::text {
namespace {

// The zero of every run of ten Unicode decimal digits (category Nd).
constexpr std::array<char32_t, 66> kDigitZeros = {
    0x30,    0x660,   0x6f0,   0x7c0,   0x966,   0x9e6,   0xa66,   0xae6,   0xb66,   0xbe6,
    0xc66,   0xce6,   0xd66,   0xde6,   0xe50,   0xed0,   0xf20,   0x1040,  0x1090,  0x17e0,
    0x1810,  0x1946,  0x19d0,  0x1a80,  0x1a90,  0x1b50,  0x1bb0,  0x1c40,  0x1c50,  0xa620,
    0xa8d0,  0xa900,  0xa9d0,  0xa9f0,  0xaa50,  0xabf0,  0xff10,  0x104a0, 0x10d30, 0x11066,
    0x110f0, 0x11136, 0x111d0, 0x112f0, 0x11450, 0x114d0, 0x11650, 0x116c0, 0x11730, 0x118e0,
    0x11950, 0x11c50, 0x11d50, 0x11da0, 0x16a60, 0x16ac0, 0x16b50, 0x1d7ce, 0x1d7d8, 0x1d7e2,
    0x1d7ec, 0x1d7f6, 0x1e140, 0x1e2f0, 0x1e950, 0x1fbf0,
};

bool InRange(unsigned char b, unsigned lo, unsigned hi) {
    return b >= lo && b <= hi;
}

}  // namespace

char32_t DecodeNext(std::string_view text, std::size_t& pos) {
    KEEL_ASSERT(pos < text.size(), "decoding past the end of the text");
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int extra;
    // Bounds for the next continuation byte; a lead may narrow them for the first one only. E0 and
    // F0 raise the low end to refuse overlong forms, ED lowers the high end to refuse surrogates,
    // and F4 does so to stay within 0x10FFFF.
    unsigned lo = 0x80, hi = 0xBF;
    char32_t cp;
    if (InRange(lead, 0xC2, 0xDF)) {
        extra = 1;
        cp = lead & 0x1F;
    } else if (InRange(lead, 0xE0, 0xEF)) {
        extra = 2;
        cp = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (InRange(lead, 0xF0, 0xF4)) {
        extra = 3;
        cp = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        ++pos;
        return kReplacement;
    }
    ++pos;
    for (int i = 0; i < extra; ++i) {
        // The offending byte is not consumed, so the next call reads it as a lead: E2 82 41 gives
        // U+FFFD, then 'A'.
        if (pos >= text.size() || !InRange(at(pos), lo, hi)) return kReplacement;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (at(pos) & 0x3F);
        ++pos;
        lo = 0x80;
        hi = 0xBF;
    }
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    // Surrogates and values past 0x10FFFF have no UTF-8 form, so the output stays valid for any
    // input.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string EncodeUtf8(char32_t cp) {
    std::string out;
    AppendUtf8(out, cp);
    return out;
}

std::size_t CodePointCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count)
        DecodeNext(text, pos);
    return count;
}

std::vector<char32_t> CodePoints(std::string_view text) {
    std::vector<char32_t> out;
    // The byte count is an upper bound, as each code point takes at least one byte.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();)
        out.push_back(DecodeNext(text, pos));
    return out;
}

std::string SanitizeUtf8(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t cp = DecodeNext(text, pos);
        // U+FFFD may also be really present in the input; its own three bytes are copied like any
        // valid sequence.
        if (cp == kReplacement && text.substr(start, pos - start) != "\xEF\xBF\xBD") {
            AppendUtf8(out, cp);
        } else {
            out.append(text.substr(start, pos - start));
        }
    }
    return out;
}

int DecimalDigitValue(char32_t cp) {
    // Needs kDigitZeros in ascending order. The entry before the result is the last zero not above
    // `cp`: 0x665 finds 0x660 and gives 5, while 0x3A is 10 past 0x30 and gives -1.
    auto it = std::upper_bound(kDigitZeros.begin(), kDigitZeros.end(), cp);
    if (it == kDigitZeros.begin()) return -1;
    const char32_t zero = *(it - 1);
    return cp - zero < 10 ? static_cast<int>(cp - zero) : -1;
}

}  // namespace keel::text
