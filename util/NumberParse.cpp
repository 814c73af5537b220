/*
 * Turns decimal text into integers and doubles without consulting the locale. The integer entry
 * points all end in ReadInteger, which yields a sign and an unsigned magnitude; Signed and
 * TryParseUnsigned then apply the caller's range. ParseOrThrow maps a failed outcome to an
 * exception, while the optional forms map it to none. Doubles take another path: TryParseDouble
 * rebuilds the text in the narrower grammar that std::from_chars accepts, and DecimalExponent
 * settles what an out-of-range result becomes.
 */
#include "util/NumberParse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "engine/Errors.h"

namespace keel {
namespace {

constexpr std::string_view kBadFormat = "Input string was not in a correct format.";

bool IsWhite(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsWhite(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsWhite(text.back()))
        text.remove_suffix(1);
    return text;
}

// Bad outranks Overflow: a text with a stray character is Bad even when its digits have already
// run past the limit.
enum class Outcome { Ok, Bad, Overflow };

// Sign and ASCII digits; the magnitude saturates once past `limit`.
Outcome ReadInteger(std::string_view text, bool& negative, uint64_t& magnitude, uint64_t limit) {
    text = Trim(text);
    negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // Catches blank text and a lone sign alike. The magnitude is still unset here, so callers may
    // read it only on Ok.
    if (text.empty()) return Outcome::Bad;
    magnitude = 0;
    bool overflow = false;
    for (char c : text) {
        if (c < '0' || c > '9') return Outcome::Bad;
        const auto digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so the new magnitude can neither pass limit nor wrap. With
        // limit 2147483648 and magnitude 214748364, digit 8 gives 2147483640 / 10 = 214748364 and
        // is taken; digit 9 gives 214748363 and overflows. The subtraction is unsigned, so limit
        // must be at least 9.
        if (magnitude > (limit - digit) / 10) {
            // No early return here: the remaining characters must still be checked, since one of
            // them may make the text Bad.
            overflow = true;
        } else {
            magnitude = magnitude * 10 + digit;
        }
    }
    return overflow ? Outcome::Overflow : Outcome::Ok;
}

Outcome Signed(std::string_view text, int64_t min, int64_t max, int64_t& out) {
    bool negative;
    uint64_t magnitude;
    // Negating as unsigned also works for the lowest int64_t, whose magnitude has no positive
    // int64_t. For the int32_t range the limit is 2147483648, one above max, so "2147483648"
    // passes ReadInteger and is refused by the max test below, while "-2147483648" is accepted.
    const uint64_t limit = uint64_t{0} - static_cast<uint64_t>(min);  // |min| >= max
    const Outcome o = ReadInteger(text, negative, magnitude, limit);
    if (o != Outcome::Ok) return o;
    if (negative) {
        if (magnitude > uint64_t{0} - static_cast<uint64_t>(min)) return Outcome::Overflow;
        out = static_cast<int64_t>(uint64_t{0} - magnitude);
    } else {
        if (magnitude > static_cast<uint64_t>(max)) return Outcome::Overflow;
        out = static_cast<int64_t>(magnitude);
    }
    return Outcome::Ok;
}

int64_t ParseOrThrow(std::string_view text, int64_t min, int64_t max, const char* typeName) {
    int64_t value = 0;
    switch (Signed(text, min, max, value)) {
        case Outcome::Ok:
            return value;
        case Outcome::Overflow:
            throw engine::OverflowError(
                std::string("Value was either too large or too small for ") + typeName + ".");
        case Outcome::Bad:
            break;
    }
    throw engine::FormatError(std::string(kBadFormat));
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Roughly where the first significant digit of "ddd.ddde±x" sits, as a power of ten.
int64_t DecimalExponent(std::string_view clean) {
    const std::size_t e = clean.find('e');
    int64_t exponent = 0;
    if (e != std::string_view::npos) {
        const auto digits = clean.substr(e + 1);
        // std::from_chars reads a minus but no plus, so a leading '+' is stepped over.
        const auto read = std::from_chars(digits.data() + (digits.starts_with('+') ? 1 : 0),
                                          digits.data() + digits.size(), exponent);
        // An exponent too long for int64_t keeps only its direction.
        if (read.ec != std::errc()) exponent = digits.starts_with('-') ? -1'000'000 : 1'000'000;
        clean = clean.substr(0, e);
        if (exponent > 100000 || exponent < -100000) return exponent;
    }
    // Without a point, find gives npos; min turns that into the end of the digits, where the point
    // would stand.
    const std::size_t point = std::min(clean.find('.'), clean.size());
    const std::size_t first = clean.find_first_not_of("0.");
    if (first == std::string_view::npos) return 0;
    // "12.5e400" has two digits ahead of the point and gives 402. In "0.001e-400" the first
    // nonzero digit is at index 4 and the point at 1, so the line below gives -400 - 2 = -402.
    if (first < point) return exponent + static_cast<int64_t>(point - first);
    return exponent - static_cast<int64_t>(first - point - 1);
}

}  // namespace

int32_t ParseInt32(std::string_view text) {
    return static_cast<int32_t>(ParseOrThrow(text, std::numeric_limits<int32_t>::min(),
                                             std::numeric_limits<int32_t>::max(), "an Int32"));
}

int64_t ParseInt64(std::string_view text) {
    return ParseOrThrow(text, std::numeric_limits<int64_t>::min(),
                        std::numeric_limits<int64_t>::max(), "an Int64");
}

std::optional<int64_t> TryParseSigned(std::string_view text, int64_t min, int64_t max) {
    int64_t value = 0;
    if (Signed(text, min, max, value) != Outcome::Ok) return std::nullopt;
    return value;
}

std::optional<uint64_t> TryParseUnsigned(std::string_view text, uint64_t max) {
    bool negative;
    uint64_t magnitude;
    // Reads against the full 64-bit limit and leaves max to the test below, so a small max cannot
    // upset the limit arithmetic in ReadInteger.
    if (ReadInteger(text, negative, magnitude, std::numeric_limits<uint64_t>::max()) != Outcome::Ok)
        return std::nullopt;
    // "-0" reads as 0; "-1" gives none.
    if (negative) return magnitude == 0 ? std::optional<uint64_t>(0) : std::nullopt;
    if (magnitude > max) return std::nullopt;
    return magnitude;
}

std::optional<double> TryParseDouble(std::string_view text) {
    text = Trim(text);
    bool negative = false;
    std::string_view body = text;
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    // Compares the text with its sign still on, so "-NaN" does not match and ends as none.
    if (EqualsIgnoreCase(text, "NaN")) return std::numeric_limits<double>::quiet_NaN();
    if (EqualsIgnoreCase(body, "Infinity") || body == "\xE2\x88\x9E") {
        return negative ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::infinity();
    }
    // digits with optional group separators, [. digits], [e [sign] digits]
    std::string clean;
    std::size_t i = 0;
    bool digits = false;
    // Commas are dropped wherever they follow a first digit, with no check of group size: "1,234"
    // and "12,34" both read as 1234, but ",5" gives none.
    while (i < body.size() && ((body[i] >= '0' && body[i] <= '9') || (body[i] == ',' && digits))) {
        if (body[i] != ',') {
            clean.push_back(body[i]);
            digits = true;
        }
        ++i;
    }
    if (i < body.size() && body[i] == '.') {
        clean.push_back('.');
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') {
            clean.push_back(body[i++]);
            digits = true;
        }
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
    if (!digits) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        clean.push_back('e');
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) clean.push_back(body[i++]);
        const std::size_t start = i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9')
            clean.push_back(body[i++]);
        if (i == start) return std::nullopt;
    }
    if (i != body.size()) return std::nullopt;
    double value = 0;
    const auto result = std::from_chars(clean.data(), clean.data() + clean.size(), value);
    // std::from_chars leaves value untouched and does not say which end was passed. "1e400" has
    // decimal exponent 401 and becomes infinity; "1e-400" has -399 and becomes zero.
    if (result.ec == std::errc::result_out_of_range) {
        // Too large reads as infinity, too small as zero.
        value = DecimalExponent(clean) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (result.ec != std::errc() || result.ptr != clean.data() + clean.size()) {
        return std::nullopt;
    }
    // The sign goes on last, so "-0" keeps its negative zero.
    return negative ? -value : value;
}

}  // namespace keel
