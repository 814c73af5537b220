/*
 * Formats numbers through pattern strings and scans UTF-8 text one character at a time. The
 * scanning functions save the start, let DecodeNext move `pos` past the character, then copy the
 * original bytes in between, so multi-byte characters stay whole.
 */
#include "util/extend/Numbers.h"

#include "util/NumberFormat.h"
#include "util/NumberParse.h"
#include "util/text/Utf8.h"

namespace keel::extend {

std::string Numbers::NumSplit(std::string_view text) {
    if (text.empty()) return std::string();
    return NumSplit(int64_t{ParseInt32(text)});
}

std::string Numbers::NumSplit(int64_t value) {
    // Zero is answered before the pattern, which has no mandatory 0 digit.
    if (value == 0) return "0";
    return FormatInteger(value, "###,###");
}

std::string Numbers::DotLeft(double value, int leftDot) {
    if (value == 0) return "0";
    std::string pattern = "0.";
    // `leftDot` 2 gives the pattern "0.00"; zero or less adds no decimals.
    if (leftDot > 0) pattern.append(static_cast<std::size_t>(leftDot), '0');
    return FormatDouble(value, pattern);
}

std::string Numbers::NumNagtive(int64_t num, std::string_view plus, std::string_view nagtive) {
    std::string out(num < 0 ? nagtive : plus);
    // The number keeps its own sign: -5 with the prefix "-" gives "--5".
    return out + std::to_string(num);
}

int Numbers::FindDigit(std::string_view name) {
    std::string digits;
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t start = pos;
        if (text::DecimalDigitValue(text::DecodeNext(name, pos)) >= 0) {
            digits.append(name.substr(start, pos - start));
        }
    }
    if (digits.empty()) return 0;
    // Digits from separate places run together: "a1b22" is read as 122.
    return ParseInt32(digits);
}

std::string Numbers::replaceAllDigt(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t pos = 0; pos < line.size();) {
        const std::size_t start = pos;
        if (text::DecimalDigitValue(text::DecodeNext(line, pos)) < 0) {
            out.append(line.substr(start, pos - start));
        }
    }
    return out;
}

std::string Numbers::StringSplitByGap(std::string_view str, int gap) {
    std::string out;
    out.reserve(str.size() + str.size() / (gap > 0 ? static_cast<std::size_t>(gap) : 1) + 1);
    int counter = 0;
    for (std::size_t pos = 0; pos < str.size();) {
        const std::size_t start = pos;
        text::DecodeNext(str, pos);
        // The character that follows a line feed is not counted, which makes later lines one
        // longer than the first: "abcdefgh" with gap 2 becomes "ab", "cde", "fgh". A gap of 0 or
        // less puts a line feed before every character.
        if (counter < gap) {
            ++counter;
        } else {
            out.push_back('\n');
            counter = 0;
        }
        out.append(str.substr(start, pos - start));
    }
    return out;
}

}  // namespace keel::extend
