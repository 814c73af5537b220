// Composite formatting and the invariant-culture number patterns.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/Errors.h"
#include "util/Format.h"
#include "util/NumberFormat.h"

namespace keel {
namespace {

TEST(Format, CompositeItems) {
    EXPECT_EQ(Format("({0})连接失败", "127.0.0.1"), "(127.0.0.1)连接失败");
    EXPECT_EQ(Format("{1}-{0}-{1}", 1, "b"), "b-1-b");
    // X2 pads to two hex digits and the letter's case sets theirs: 255 gives FF, 10 gives 0A, and
    // 171 under x2 gives ab.
    EXPECT_EQ(Format("{0:X2}{1:X2}{2:x2}", 255, 10, 171), "FF0Aab");
    // A positive width pads on the left and a negative one on the right.
    EXPECT_EQ(Format("[{0,5}][{0,-5}]", "ab"), "[   ab][ab   ]");
    EXPECT_EQ(Format("[{0,3}]", "中文"), "[ 中文]");  // width counts characters, not bytes
    // Doubled braces print as one, so this reads as an open brace, item 0 and a close brace.
    EXPECT_EQ(Format("{{{0}}}", 7), "{7}");
    // Null prints as nothing, which leaves the space before it at the end.
    EXPECT_EQ(Format("{0} {1} {2}", true, 'x', nullptr), "True x ");
    EXPECT_EQ(Format("<size={0}>{1}</size>", 24, "hi"), "<size=24>hi</size>");
}

TEST(Format, MalformedFormatsThrow) {
    for (const char* bad : {"{", "}", "{0", "{a}", "{0:X2", "x}y", "{0,}", "{-1}"}) {
        EXPECT_THROW(Format(bad, 1), engine::FormatError) << bad;
    }
    // An index past the last argument is an error too, not an empty text.
    EXPECT_THROW(Format("{1}", 1), engine::FormatError);
    EXPECT_THROW(Format("{0}"), engine::FormatError);
}

TEST(Format, DefaultTexts) {
    EXPECT_EQ(ToText(42), "42");
    EXPECT_EQ(ToText(int64_t{-9'000'000'000}), "-9000000000");
    EXPECT_EQ(ToText(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(ToText(1.5), "1.5");
    EXPECT_EQ(ToText(0.1 + 0.2), "0.3");  // 15 significant digits
    EXPECT_EQ(ToText(1.0 / 3), "0.333333333333333");
    EXPECT_EQ(ToText(1e20), "1E+20");
    EXPECT_EQ(ToText(123456789012345678.0), "1.23456789012346E+17");
    // Plain notation holds down to 0.0001. One digit further the exponent form takes over, with at
    // least two exponent digits.
    EXPECT_EQ(ToText(0.0001), "0.0001");
    EXPECT_EQ(ToText(0.00001), "1E-05");
    // Widened to double, 0.1f is about 0.10000000149, so a float needs its own shorter precision
    // to print as 0.1.
    EXPECT_EQ(ToText(0.1f), "0.1");
    EXPECT_EQ(ToText(-0.0), "0");
    EXPECT_EQ(ToText(std::numeric_limits<double>::infinity()), "Infinity");
    EXPECT_EQ(ToText(std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(ToText(false), "False");
}

struct IntCase {
    int64_t value;
    const char* spec;
    // Sets how many hex digits a negative value shows: -1 is FF at 8 bits and FFFFFFFF at 32.
    int bits;
    const char* expected;
};

TEST(NumberFormat, Integers) {
    // A second section after the semicolon replaces the minus sign, so -5 prints as (5). Each
    // trailing comma divides by a thousand: 1234567 under two of them is 1.234567, printed as 1.
    // E3 rounds 1.2345 up to 1.235.
    const IntCase cases[] = {
        {1234567, "###,###", 32, "1,234,567"},
        {-1234, "###,###", 32, "-1,234"},
        {123, "###,###", 32, "123"},
        {0, "###,###", 32, ""},  // the pattern prints nothing for zero
        {5, "#,##0;(#)", 32, "5"},
        {-5, "#,##0;(#)", 32, "(5)"},
        {0, "0.00", 32, "0.00"},
        {42, "D5", 32, "00042"},
        {-42, "D5", 32, "-00042"},
        {10, "X2", 32, "0A"},
        {4096, "x2", 32, "1000"},
        {-1, "X2", 32, "FFFFFFFF"},
        {-1, "X", 8, "FF"},
        {-1, "x", 64, "ffffffffffffffff"},
        {1234567, "N0", 32, "1,234,567"},
        {1234, "N", 32, "1,234.00"},
        {7, "F1", 32, "7.0"},
        {12345, "E3", 32, "1.235E+004"},
        {12345, "G3", 32, "1.23E+04"},
        {1, "P0", 32, "100 %"},
        {12, "00000", 32, "00012"},
        {1234, "#,#", 32, "1,234"},
        {1234567, "#,,", 32, "1"},  // scaling commas
        {50, "#'%'", 32, "50%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatInteger(c.value, c.spec, c.bits), c.expected) << c.value << " " << c.spec;
    }
    EXPECT_EQ(FormatUnsigned(255, "X4"), "00FF");
}

struct DoubleCase {
    double value;
    const char* spec;
    const char* expected;
};

TEST(NumberFormat, Doubles) {
    // The double nearest 1.005 lies slightly below it, so rounding the binary value directly would
    // give 1.00. Going through 15 digits restores 1.005, and the half then rounds away from zero
    // to 1.01.
    const DoubleCase cases[] = {
        {3.14159, "0.00", "3.14"},
        {2.25, "0.0", "2.3"},  // half away from zero
        {-2.25, "0.0", "-2.3"},
        {-0.04, "0.0", "0.0"},  // rounds to zero, no sign
        {0.5, "0.", "1"},
        {12.3, "0.000", "12.300"},
        {1234.5, "###,###", "1,235"},
        {0.25, "#.##", ".25"},
        {1.5, "F2", "1.50"},
        {1234567.5, "N0", "1,234,568"},
        {0.123, "P1", "12.3 %"},
        {12345.678, "E3", "1.235E+004"},
        {12345.678, "0.0e+00", "1.2e+04"},
        {1.005, "0.00", "1.01"},  // 15-digit decimal first, then rounded
        {0.1, "R", "0.1"},
        {123.456, "G4", "123.5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDouble(c.value, c.spec), c.expected) << c.value << " " << c.spec;
    }
    // Nine decimals would show the widening error as 0.100000001 if the float were formatted as a
    // double.
    EXPECT_EQ(FormatFloat(0.1f, "0.000000000"), "0.100000000");
    EXPECT_THROW(FormatDouble(1.0, "Q"), engine::FormatError);
}

}  // namespace
}  // namespace keel
