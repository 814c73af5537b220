// Integer and double parsing as the invariant culture reads numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "engine/Errors.h"
#include "util/NumberParse.h"

namespace keel {
namespace {

// Tests the text-to-number parsers with texts that have to give an exact value and texts that have
// to be refused. The ParseInt functions throw, with FormatError for a malformed text and
// OverflowError for a well-formed one out of range, while the TryParse functions answer failure
// with an empty optional.
TEST(NumberParse, Int32AndInt64) {
    EXPECT_EQ(ParseInt32("  -42\t"), -42);
    EXPECT_EQ(ParseInt32("+7"), 7);
    EXPECT_EQ(ParseInt32("2147483647"), 2147483647);
    EXPECT_EQ(ParseInt32("-2147483648"), INT32_MIN);
    EXPECT_EQ(ParseInt32("000012"), 12);
    EXPECT_EQ(ParseInt64("-9223372036854775808"), INT64_MIN);
    for (const char* bad : {"", " ", "-", "+-1", "1 2", "1.0", "0x10", "1e3", "١"}) {
        EXPECT_THROW(ParseInt32(bad), engine::FormatError) << bad;
    }
    for (const char* big : {"2147483648", "-2147483649", "99999999999999999999999"}) {
        EXPECT_THROW(ParseInt32(big), engine::OverflowError) << big;
    }
    EXPECT_THROW(ParseInt64("9223372036854775808"), engine::OverflowError);
    // The limits are part of the parse: "12" is well formed but above the upper limit 10, so the
    // result is empty.
    EXPECT_EQ(TryParseSigned("12", 0, 10), std::nullopt);
    EXPECT_EQ(TryParseUnsigned("18446744073709551615", UINT64_MAX), UINT64_MAX);
    // A minus sign alone does not spoil an unsigned text: "-0" is 0, "-1" is below zero.
    EXPECT_EQ(TryParseUnsigned("-0", 10), 0u);
    EXPECT_EQ(TryParseUnsigned("-1", 10), std::nullopt);
}

TEST(NumberParse, Doubles) {
    // Exponents beyond the range of double still parse: 1e400 becomes infinity and 1e-400 becomes
    // 0.
    const std::pair<const char*, double> good[] = {
        {"1.5", 1.5},
        {" -2.25 ", -2.25},
        {"1,234.5", 1234.5},
        {"1e3", 1000},
        {"2.5E-2", 0.025},
        {".5", 0.5},
        {"5.", 5},
        {"1e400", INFINITY},
        {"-1e400", -INFINITY},
        {"1e-400", 0},
        {"0.000", 0},
        {"Infinity", INFINITY},
        {"-infinity", -INFINITY},
    };
    for (auto [text, value] : good) {
        const auto parsed = TryParseDouble(text);
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(*parsed, value) << text;
    }
    EXPECT_TRUE(std::isnan(*TryParseDouble("NaN")));
    for (const char* bad : {"", ".", "e5", "1e", "1e+", ",5", "1.2.3", "abc", "0x1p3", "--1"}) {
        EXPECT_EQ(TryParseDouble(bad), std::nullopt) << bad;
    }
}

}  // namespace
}  // namespace keel
