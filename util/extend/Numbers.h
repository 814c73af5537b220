// Number texts of the utility class: thousands separators, fixed decimals, sign prefixes, the
// digits of a text, and line breaks every few characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace keel::extend {

struct Numbers {
    // "###,###" with "0" for zero. The text form returns "" for "" and otherwise parses a 32-bit
    // integer (engine::FormatError / engine::OverflowError when it is not one).
    static std::string NumSplit(std::string_view text);
    static std::string NumSplit(const char* text) { return NumSplit(std::string_view(text)); }
    static std::string NumSplit(int value) { return NumSplit(int64_t{value}); }
    static std::string NumSplit(int64_t value);

    // Exactly `leftDot` decimals, rounded; "0" for zero.
    static std::string DotLeft(double value, int leftDot);

    // `nagtive` before a negative number (which keeps its own minus), `plus` before the others.
    static std::string NumNagtive(int64_t num, std::string_view plus, std::string_view nagtive);
    static std::string NumNagtive(int num, std::string_view plus, std::string_view nagtive) {
        return NumNagtive(int64_t{num}, plus, nagtive);
    }

    // The decimal digits of the text, in order, as a 32-bit integer; 0 when there are none.
    // Throws engine::OverflowError past the 32-bit range and engine::FormatError for digits of
    // other scripts, which are digits but not ones a number is read from.
    static int FindDigit(std::string_view name);
    // The text without its decimal digits (of any script).
    static std::string replaceAllDigt(std::string_view line);

    // A line feed after the first `gap` characters and then after every `gap` + 1.
    static std::string StringSplitByGap(std::string_view str, int gap);
    static std::string GapLine(std::string_view line, int gap) {
        return StringSplitByGap(line, gap);
    }
};

}  // namespace keel::extend
