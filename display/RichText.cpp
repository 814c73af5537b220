/*
 * Decodes UTF-8 and turns rich-text tags into a style for each character. ParseRichText walks the
 * bytes with a stack of styles whose bottom entry is the text's plain style. TryTag pushes a
 * changed copy of the top style for an opening tag and pops it for the matching closing tag. When
 * it returns 0, the '<' is decoded by NextCodePoint as an ordinary character and the scan goes on
 * right after it.
 */
#include "display/RichText.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>

namespace keel::display {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One sequence at the start of `text`: its code point and byte length (invalid: U+FFFD, the bytes
// up to where it fails, at least one).
char32_t NextCodePoint(std::string_view text, size_t& length) {
    const auto lead = static_cast<unsigned char>(text[0]);
    length = 1;
    if (lead < 0x80) return lead;
    // 0x80 to 0xC1 are stray continuation bytes or overlong two-byte forms; leads above 0xF4 would
    // lie past U+10FFFF.
    if (lead < 0xC2 || lead > 0xF4) return kReplacement;
    const size_t expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // Some leads narrow the second byte: 0xE0 and 0xF0 to refuse overlong forms, 0xED to refuse
    // surrogates and 0xF4 to stay within U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    char32_t cp = lead & (expected == 2 ? 0x1F : expected == 3 ? 0x0F : 0x07);
    for (; length < expected && length < text.size(); ++length) {
        const auto b = static_cast<unsigned char>(text[length]);
        // The failing byte is not counted in `length`, so decoding resumes on it: E2 82 41 gives
        // U+FFFD for two bytes, then 'A'.
        if (length == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return kReplacement;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Text that ends in the middle of a sequence gives one U+FFFD for the bytes that were there.
    return length == expected ? cp : kReplacement;
}

struct Named {
    const char* name;
    engine::Color32 colour;
};
constexpr Named kNamedColours[] = {
    {"black", {0, 0, 0, 255}},      {"white", {255, 255, 255, 255}}, {"red", {255, 0, 0, 255}},
    {"green", {0, 128, 0, 255}},    {"blue", {0, 0, 255, 255}},      {"yellow", {255, 255, 0, 255}},
    {"cyan", {0, 255, 255, 255}},   {"magenta", {255, 0, 255, 255}}, {"orange", {255, 165, 0, 255}},
    {"grey", {128, 128, 128, 255}}, {"gray", {128, 128, 128, 255}},  {"lime", {0, 255, 0, 255}},
    {"purple", {128, 0, 128, 255}}, {"brown", {165, 42, 42, 255}},
};

bool ParseColour(std::string_view v, engine::Color32& out) {
    // The length check keeps a lone quote from being stripped as if it were a pair.
    if (!v.empty() && v.front() == '"' && v.back() == '"' && v.size() >= 2)
        v = v.substr(1, v.size() - 2);
    if (!v.empty() && v[0] == '#') {
        v.remove_prefix(1);
        if (v.size() != 6 && v.size() != 8) return false;
        uint32_t value = 0;
        auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), value, 16);
        // from_chars stops at the first character that is not a hex digit, so the end is checked
        // to refuse values such as #12345g.
        if (error != std::errc() || end != v.data() + v.size()) return false;
        // Six digits get an opaque alpha: #ff8000 becomes 0xff8000ff, which is then split into
        // bytes from the top.
        if (v.size() == 6) value = (value << 8) | 0xFF;
        out = engine::Color32(static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value));
        return true;
    }
    for (const Named& n : kNamedColours) {
        if (v == n.name) {
            out = n.colour;
            return true;
        }
    }
    return false;
}

struct Style {
    engine::Color32 colour;
    bool bold = false, italic = false;
    int size = 0;
    std::string closer;  // the tag that ends it
};

// Tries a tag at the start of `rest` ("<...>"); on success changes `styles` and gives its length.
size_t TryTag(std::string_view rest, std::vector<Style>& styles) {
    const size_t end = rest.find('>');
    // Bounds what counts as a tag, so a '<' with its '>' more than 64 bytes away stays text.
    if (end == std::string_view::npos || end > 64) return 0;
    const std::string_view tag = rest.substr(1, end - 1);
    if (tag.starts_with('/')) {
        // Only the innermost open tag can be closed: in <b><i></b> the </b> stays text. The size
        // check keeps the base style on the stack, as its empty closer would match "</>".
        if (styles.size() > 1 && styles.back().closer == tag.substr(1)) {
            styles.pop_back();
            return end + 1;
        }
        return 0;
    }
    // A copy of the top style, so nested tags add up: <i> inside <b> is both bold and italic.
    Style next = styles.back();
    if (tag == "b") {
        next.bold = true;
        next.closer = "b";
    } else if (tag == "i") {
        next.italic = true;
        next.closer = "i";
    } else if (tag.starts_with("color=")) {
        if (!ParseColour(tag.substr(6), next.colour)) return 0;
        next.closer = "color";
    } else if (tag.starts_with("size=")) {
        const std::string_view v = tag.substr(5);
        int size = 0;
        auto [ptr, error] = std::from_chars(v.data(), v.data() + v.size(), size);
        if (error != std::errc() || ptr != v.data() + v.size() || size <= 0 || size > 512) return 0;
        next.size = size;
        next.closer = "size";
    } else {
        return 0;
    }
    styles.push_back(std::move(next));
    return end + 1;
}

}  // namespace

std::vector<char32_t> DecodeUtf8(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        size_t length = 1;
        out.push_back(NextCodePoint(text.substr(at), length));
        at += length;
    }
    return out;
}

// Writes the shortest form for the value and does not check it: U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::vector<StyledChar> ParseRichText(std::string_view text, bool rich, engine::Color32 colour) {
    std::vector<StyledChar> out;
    // Each character takes at least one byte, so the byte count is an upper bound.
    out.reserve(text.size());
    std::vector<Style> styles{Style{colour, false, false, 0, {}}};
    for (size_t at = 0; at < text.size();) {
        if (rich && text[at] == '<') {
            if (const size_t taken = TryTag(text.substr(at), styles)) {
                at += taken;
                continue;
            }
        }
        size_t length = 1;
        const char32_t cp = NextCodePoint(text.substr(at), length);
        at += length;
        const Style& s = styles.back();
        out.push_back({cp, s.colour, s.bold, s.italic, s.size});
    }
    return out;
}

}  // namespace keel::display
