// Number texts, the compact forms, colour texts, date and duration texts, the day checks and the
// time base (in the fixed UTC+8 zone of FixedZone.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "engine/Clock.h"
#include "engine/Errors.h"
#include "engine/Time.h"
#include "util/UtilsExtend.h"

namespace keel {
namespace {

using namespace std::chrono;

// Compares the strings built by the number, colour, date and duration helpers with tables of exact
// expected texts, many of them on either side of a limit. The tests that need the current time run
// on ClockTest, which installs a hand-driven clock, so a wall time set in the test decides the
// result. Date expectations are worked out for local time eight hours ahead of UTC, and would
// differ in another zone.
TEST(NumShow, CompactEnglishUnits) {
    // A unit starts strictly above its threshold: 1000 stays plain and 1001 is the first K, just
    // as 1'000'000 is still "1000K". B is the largest unit, so bigger values only gain digits in
    // front of it.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1000"},
        {1001, "1K"},
        {1500, "1.5K"},
        {1999, "1.9K"},  // cut, not rounded
        {1050, "1K"},    // the cut leaves "1.0": no trailing zero is shown
        {1'000'000, "1000K"},
        {1'000'001, "1M"},
        {1'000'000'000, "1000M"},
        {1'234'567'890, "1.2B"},
        {5'000'000'000'000, "5000B"},
        {-1500, "-1.5K"},
        {-2500, "-2.5K"},
        {-999, "-999"},
        {INT64_MIN, "-9223372036.8B"},
    };
    for (auto [value, text] : cases) {
        EXPECT_EQ(UtilsExtend::NumShow(value), text) << value;
        // The int overload has to agree with the 64-bit one. Values outside the int range are left
        // out, because the cast would change them before the call.
        if (value >= INT32_MIN && value <= INT32_MAX) {
            EXPECT_EQ(UtilsExtend::NumShow(static_cast<int>(value)), text) << value;
        }
    }
}

TEST(NumShow, ChineseUnits) {
    // Here a unit starts at its threshold: 9999 stays plain and 10'000 is already "1万", unlike the
    // English units. The decimal is again cut, so 99'999'999 gives 9999.9 and does not roll over
    // to the next unit.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0"},
        {9999, "9999"},
        {-9999, "-9999"},
        {10'000, "1万"},
        {12'345, "1.2万"},
        {10'001, "1万"},
        {-12'345, "-1.2万"},
        {99'999'999, "9999.9万"},
        {100'000'000, "1亿"},
        {150'000'000, "1.5亿"},
        {999'999'999'999, "9999.9亿"},
        {2'000'000'000'000, "2万亿"},
    };
    for (auto [value, text] : cases)
        EXPECT_EQ(UtilsExtend::NumShowChinese(value), text) << value;
    EXPECT_EQ(UtilsExtend::NumShowChinese(12345), "1.2万");
}

TEST(NumStringDotLeft, CutsAfterTheLastPoint) {
    // The last point counts: in "1.2.3" one character follows it, so keeping one changes nothing.
    // Keeping 0 or fewer leaves the point itself, as in "12.". The count is in characters, not
    // bytes: 2 keeps two whole Chinese characters of three bytes each.
    const std::tuple<const char*, int, const char*> cases[] = {
        {"3", 1, "3"},        {"1.25", 1, "1.2"},        {"1.2.3", 1, "1.2.3"},
        {"12.345", 0, "12."}, {"12.345", -3, "12."},     {"12.3", 5, "12.3"},
        {"1.", 1, "1."},      {"0.中文字", 2, "0.中文"},
    };
    for (auto [num, left, text] : cases) {
        EXPECT_EQ(UtilsExtend::NumStringDotLeft(num, left), text) << num << " " << left;
    }
}

TEST(NumSplit, ThousandsSeparators) {
    EXPECT_EQ(UtilsExtend::NumSplit(""), "");
    EXPECT_EQ(UtilsExtend::NumSplit("0"), "0");
    EXPECT_EQ(UtilsExtend::NumSplit("1234567"), "1,234,567");
    EXPECT_EQ(UtilsExtend::NumSplit(" -42 "), "-42");
    EXPECT_EQ(UtilsExtend::NumSplit(-1234), "-1,234");
    EXPECT_EQ(UtilsExtend::NumSplit(int64_t{0}), "0");
    EXPECT_EQ(UtilsExtend::NumSplit(0), "0");
    EXPECT_EQ(UtilsExtend::NumSplit(int64_t{9'000'000'000}), "9,000,000,000");
    // The magnitude of INT64_MIN does not fit in int64_t, so this case fails if the sign is
    // removed by plain negation.
    EXPECT_EQ(UtilsExtend::NumSplit(INT64_MIN), "-9,223,372,036,854,775,808");
    EXPECT_THROW(UtilsExtend::NumSplit("12a"), engine::FormatError);
    // Separators are not accepted as input, so a text that is already split cannot be split again.
    EXPECT_THROW(UtilsExtend::NumSplit("1,234"), engine::FormatError);
    // A text is read as a 32-bit number: one above INT32_MAX overflows, although the int64_t
    // overload formats 9,000,000,000 without trouble.
    EXPECT_THROW(UtilsExtend::NumSplit("2147483648"), engine::OverflowError);
    EXPECT_EQ(UtilsExtend::NumSplit("-2147483648"), "-2,147,483,648");
}

TEST(Numbers, DotLeftAndNumNagtive) {
    EXPECT_EQ(UtilsExtend::DotLeft(0, 3), "0");
    EXPECT_EQ(UtilsExtend::DotLeft(3.14159, 2), "3.14");
    EXPECT_EQ(UtilsExtend::DotLeft(0.5, 3), "0.500");
    // Halves round away from zero: -2.25 gives -2.3 and, below, 2.5 gives 3. Both inputs are exact
    // in binary, so they are true ties. NumShow, by contrast, cuts.
    EXPECT_EQ(UtilsExtend::DotLeft(-2.25, 1), "-2.3");
    EXPECT_EQ(UtilsExtend::DotLeft(2.5, 0), "3");
    EXPECT_EQ(UtilsExtend::DotLeft(1234.5, 1), "1234.5");

    EXPECT_EQ(UtilsExtend::NumNagtive(-5, "+", ""), "-5");
    // The chosen prefix is put before the number, which keeps its own sign: "-" and -5 give "--5".
    // Zero takes the first prefix, like a positive number.
    EXPECT_EQ(UtilsExtend::NumNagtive(-5, "+", "-"), "--5");
    EXPECT_EQ(UtilsExtend::NumNagtive(5, "+", "-"), "+5");
    EXPECT_EQ(UtilsExtend::NumNagtive(0, "+", "-"), "+0");
    EXPECT_EQ(UtilsExtend::NumNagtive(int64_t{-9'000'000'000}, "", "↓"), "↓-9000000000");
}

TEST(Numbers, DigitsOfAText) {
    // Digits are gathered from the whole text and joined, so "12" and "3" read as 123. A text
    // without digits gives 0, which cannot be told from a real zero such as the one in "第0关".
    EXPECT_EQ(UtilsExtend::FindDigit("abc12d3"), 123);
    EXPECT_EQ(UtilsExtend::FindDigit("none"), 0);
    EXPECT_EQ(UtilsExtend::FindDigit(""), 0);
    EXPECT_EQ(UtilsExtend::FindDigit("第0关"), 0);
    EXPECT_EQ(UtilsExtend::FindDigit("x-5"), 5);  // the sign is not a digit
    EXPECT_THROW(UtilsExtend::FindDigit("a9999999999"), engine::OverflowError);
    // The character counts as a digit when the text is searched, but the number parser does not
    // accept it. The result is therefore an error and not the 0 of a text without digits.
    EXPECT_THROW(UtilsExtend::FindDigit("x\xD9\xA3"), engine::FormatError);  // Arabic-Indic 3

    EXPECT_EQ(UtilsExtend::replaceAllDigt("abc12d3"), "abcd");
    EXPECT_EQ(UtilsExtend::replaceAllDigt("等级\xD9\xA3 Lv9"), "等级 Lv");
    EXPECT_EQ(UtilsExtend::replaceAllDigt("１２x"), "x");  // full-width digits are digits too
}

TEST(Numbers, StringSplitByGap) {
    // The first line holds gap characters and each later full line one more: "abcdefg" with gap 2
    // is cut into 2, 3 and 2. With gap 0 the first line is empty, hence the leading line break,
    // and a negative gap acts like 0.
    const std::tuple<const char*, int, const char*> cases[] = {
        {"abcdefg", 3, "abc\ndefg"},
        {"abcdefg", 2, "ab\ncde\nfg"},
        {"", 3, ""},
        {"abc", 0, "\na\nb\nc"},
        {"abc", -1, "\na\nb\nc"},
        {"abc", 5, "abc"},
        {"一二三四五六", 2, "一二\n三四五\n六"},
    };
    for (auto [text, gap, expected] : cases) {
        EXPECT_EQ(UtilsExtend::StringSplitByGap(text, gap), expected) << text << " " << gap;
        EXPECT_EQ(UtilsExtend::GapLine(text, gap), expected);
    }
}

TEST(Markup, RichTextAndColours) {
    EXPECT_EQ(UtilsExtend::ColorText("金币", "#FFD700"), "<color=#FFD700>金币</color>");
    EXPECT_EQ(UtilsExtend::FontSize("big", 40), "<size=40>big</size>");

    EXPECT_EQ(UtilsExtend::ColorToHex(engine::Color(1, 0.5f, 0, 1)), "FF8000FF");
    EXPECT_EQ(UtilsExtend::ColorToHex(engine::Color(0, 0, 0, 0)), "00000000");
    // 0.5 / 255 steps: 0.5 × 255 = 127.5 ties to 128; a channel above 1 is not clamped.
    EXPECT_EQ(UtilsExtend::ColorToHex(engine::Color(2, 1, 1, 1)), "1FEFFFFFF");
    // Red comes to -1, which is written as the eight hex digits of a 32-bit value; with the other
    // three channels the text has 14 digits.
    EXPECT_EQ(UtilsExtend::ColorToHex(engine::Color(-1.0f / 255, 1, 1, 1)), "FFFFFFFFFFFFFF");

    // Six digits carry no alpha, which then becomes 1; eight digits end with it, as in the "cc" of
    // the next text.
    const engine::Color red = UtilsExtend::HexToColor("FF0000");
    EXPECT_EQ(red.r, 1.0f);
    EXPECT_EQ(red.g, 0.0f);
    EXPECT_EQ(red.b, 0.0f);
    EXPECT_EQ(red.a, 1.0f);
    const engine::Color c = UtilsExtend::HexToColor("80ff00cc");
    // 128/255 has no exact binary form, so a tolerant comparison is used. The full channel FF is
    // exactly 1 and can be compared directly.
    EXPECT_FLOAT_EQ(c.r, 128.0f / 255);
    EXPECT_EQ(c.g, 1.0f);
    EXPECT_FLOAT_EQ(c.a, 204.0f / 255);
    EXPECT_EQ(UtilsExtend::ColorToHex(UtilsExtend::HexToColor("12AB34CD")), "12AB34CD");
    // The leading # makes seven characters. This text and the four-character one fail with
    // ArgumentRangeError, while "FF00GG" has an accepted length and fails on its digits with
    // FormatError.
    EXPECT_THROW(UtilsExtend::HexToColor("#FF0000"), engine::ArgumentRangeError);
    EXPECT_THROW(UtilsExtend::HexToColor("FF00"), engine::ArgumentRangeError);
    EXPECT_THROW(UtilsExtend::HexToColor("FF00GG"), engine::FormatError);
}

// Installs a manual clock for one test and restores the system clock afterwards.
class ClockTest : public ::testing::Test {
protected:
    void SetUp() override { engine::Time::SetClock(clock); }
    void TearDown() override { engine::Time::SetClock(nullptr); }
    void SetWall(int64_t unixMicros) {
        // The argument counts microseconds from the Unix epoch, which is also the epoch of
        // system_clock, so no offset is added.
        clock->SetWallTime(system_clock::time_point(microseconds(unixMicros)));
    }
    // The framework builds a new fixture object for each test, so a wall time set in one test does
    // not carry over to the next.
    std::shared_ptr<engine::ManualClock> clock = std::make_shared<engine::ManualClock>();
};

TEST_F(ClockTest, TimeBaseIsUnixTimeRoundedHalfToEven) {
    // UTC+8 now and in 1970: the local intervals equal Unix time.
    EXPECT_EQ(UtilsExtend::dtStart().time_since_epoch(), hours(8));
    SetWall(1'700'000'000'000'000);
    EXPECT_EQ(UtilsExtend::CurTimeOfSeconds(), 1'700'000'000);
    EXPECT_EQ(UtilsExtend::CurTimeOfMills(), 1'700'000'000'000);
    SetWall(1'700'000'000'500'000);  // .5 s: ties to the even second
    EXPECT_EQ(UtilsExtend::CurTimeOfSeconds(), 1'700'000'000);
    SetWall(1'700'000'001'500'000);
    EXPECT_EQ(UtilsExtend::CurTimeOfSeconds(), 1'700'000'002);
    // One microsecond past the half is no longer a tie, so it rounds up whether the lower second
    // is even or odd.
    SetWall(1'700'000'001'500'001);
    EXPECT_EQ(UtilsExtend::CurTimeOfSeconds(), 1'700'000'002);
    SetWall(1'700'000'000'001'500);  // 1.5 ms
    EXPECT_EQ(UtilsExtend::CurTimeOfMills(), 1'700'000'000'002);
    // -1.5 s lies between -2 and -1 and goes to the even -2; cutting towards zero would give -1.
    SetWall(-1'500'000);  // before the epoch
    EXPECT_EQ(UtilsExtend::CurTimeOfSeconds(), -2);
}

TEST_F(ClockTest, TimeBaseIsSafeFromOtherThreads) {
    SetWall(1'700'000'000'000'000);
    // Both flags are atomic because they are shared between threads: the main thread sets stop
    // while the readers poll it, and several readers may set backwards at once.
    std::atomic<bool> stop{false};
    std::atomic<bool> backwards{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            // Each reader keeps its own last value. Starting from 0 is harmless, since the
            // readings are around 1.7 × 10^12.
            int64_t last = 0;
            while (!stop) {
                const int64_t now = UtilsExtend::CurTimeOfMills();
                if (now < last) backwards = true;
                last = now;
            }
        });
    }
    // 2000 steps of one millisecond move the wall clock by 2 s in total, the 2'000 ms expected at
    // the end. Steps that small give the readers many changes to observe.
    for (int i = 0; i < 2000; ++i)
        clock->AdvanceWall(0.001);
    // This has to come before the joins, because the readers loop until they see it.
    stop = true;
    for (auto& r : readers)
        r.join();
    EXPECT_FALSE(backwards);
    EXPECT_EQ(UtilsExtend::CurTimeOfMills(), 1'700'000'002'000);
}

TEST_F(ClockTest, AppRunTimeAndTimestamp) {
    clock->Advance(12.5);
    EXPECT_FLOAT_EQ(UtilsExtend::AppRunTimeSec(), 12.5f);

    // The seconds are cut here, not rounded: 123.9 has to give "123", where CurTimeOfSeconds would
    // round to 124.
    SetWall(1'700'000'123'900'000);  // last three digits of the seconds: "123"
    // A fixed seed makes the random tail repeatable. The loop then samples 200 tails, each adding
    // at most four digits to the three from the clock.
    UtilsExtend::SeedRandom(5);
    for (int i = 0; i < 200; ++i) {
        const std::string stamp = std::to_string(UtilsExtend::GetTimestamp());
        ASSERT_TRUE(stamp.starts_with("123")) << stamp;
        EXPECT_LE(stamp.size(), 7u);
    }
    SetWall(1'700'000'045'000'000);  // "045": the leading zero is lost in the number
    const int stamp = UtilsExtend::GetTimestamp();
    EXPECT_TRUE(std::to_string(stamp).starts_with("45")) << stamp;
    EXPECT_LT(stamp, 459999);
}

TEST(DateTexts, LocalDateAndTimePatterns) {
    // 1970-01-01 00:00:00 UTC is 08:00 in UTC+8.
    EXPECT_EQ(UtilsExtend::TimeStampeToDateTimeString(0), "1970-01-01 08:00:00");
    // 2023-11-15 13:05:09 local = 05:05:09 UTC: 12-hour clock, no marker.
    const int64_t afternoon = 1'700'024'709;
    EXPECT_EQ(UtilsExtend::TimeStampeToDateTimeString(afternoon), "2023-11-15 01:05:09");
    const int64_t midnight = 1'699'977'600;  // 2023-11-15 00:00:00 local
    // On the 12-hour clock midnight reads 12:00:00, the same text that noon would give.
    EXPECT_EQ(UtilsExtend::TimeStampeToDateTimeString(midnight), "2023-11-15 12:00:00");

    // A single letter names a whole standard format, so "d" gives the full date, and "%d" is
    // needed for the day number alone. "R" is converted to UTC, hence 05:05:09 instead of
    // 13:05:09. With zero milliseconds, fff writes "000" while FFF writes nothing and also drops
    // the point before it.
    const std::pair<const char*, const char*> patterns[] = {
        {"yyyy-MM-dd HH:mm:ss", "2023-11-15 13:05:09"},
        {"yyyy/M/d H:m:s", "2023/11/15 13:5:9"},
        {"yy MMM ddd", "23 Nov Wed"},
        {"MMMM dddd", "November Wednesday"},
        {"h:mm tt|t", "1:05 PM|P"},
        {"HH'点'mm'分'", "13点05分"},
        {"MM月dd日", "11月15日"},
        {"\\y\\e\\a\\r yyyy", "year 2023"},
        {"%d", "15"},
        {"HH:mm:ss.fff|ss.FFF", "13:05:09.000|09"},
        {"zzz z K", "+08:00 +8 +08:00"},
        {"s", "2023-11-15T13:05:09"},
        {"d", "11/15/2023"},
        {"T", "13:05:09"},
        {"R", "Wed, 15 Nov 2023 05:05:09 GMT"},
    };
    for (auto [pattern, text] : patterns) {
        EXPECT_EQ(UtilsExtend::ConvertStringToDateTime(afternoon, pattern), text) << pattern;
    }
    // An open quote, a trailing backslash, a lone %, eight fraction letters and an unknown single
    // letter are each refused.
    for (const char* bad : {"'unterminated", "yyyy\\", "%", "ffffffff", "Q"}) {
        EXPECT_THROW(UtilsExtend::ConvertStringToDateTime(afternoon, bad), engine::FormatError)
            << bad;
    }
    // The pattern is valid here; the time stamp is not. 2^50 seconds is more than 35 million
    // years, so the error concerns the range and not the format.
    EXPECT_THROW(UtilsExtend::ConvertStringToDateTime(int64_t{1} << 50, "yyyy"),
                 engine::ArgumentRangeError);
}

TEST(Durations, UnitsAndRemainders) {
    // A month counts as 30 days (2'592'000 s) and a year as 12 such months (31'104'000 s). At most
    // two parts are shown, the second being the largest unit in the remainder: 31'104'061 leaves
    // 61 s, shown as one minute with the last second dropped. In negative gaps each part carries
    // its own sign.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0秒"},
        {45, "45秒"},
        {59, "59秒"},
        {60, "1分钟"},
        {90, "1分钟30秒"},
        {3600, "1小时"},
        {3725, "1小时2分钟"},
        {86'400, "1天"},
        {90'061, "1天1小时"},
        {2'592'000, "1个月"},
        {31'104'000, "1年"},
        {31'104'061, "1年1分钟"},
        {-59, "-59秒"},
        {-90, "-1分钟-30秒"},
        // Only the low 32 bits choose the unit: 2^32 + 30 seconds reads as 30 seconds, and the
        // whole value is shown in seconds.
        {(int64_t{1} << 32) + 30, "4294967326秒"},
        // 2^31 wraps to -2^31: -69 years; the remainder 4,293,659,648 wraps again to -15 days.
        {int64_t{1} << 31, "-69年-15天"},
    };
    for (auto [gap, text] : cases) {
        EXPECT_EQ(UtilsExtend::GetDay(gap), text) << gap;
    }
    EXPECT_EQ(UtilsExtend::GetDay(3725), "1小时2分钟");

    // dayStr returns only the largest unit and takes it off its argument, so repeated calls walk
    // down the units: 3725 - 3600 = 125, then 125 - 120 = 5, then 0. It therefore needs a
    // variable, not a literal.
    int64_t gap = 3725;
    EXPECT_EQ(UtilsExtend::dayStr(gap), "1小时");
    EXPECT_EQ(gap, 125);
    EXPECT_EQ(UtilsExtend::dayStr(gap), "2分钟");
    EXPECT_EQ(gap, 5);
    EXPECT_EQ(UtilsExtend::dayStr(gap), "5秒");
    EXPECT_EQ(gap, 0);
}

TEST_F(ClockTest, TodayAroundLocalMidnight) {
    // Reference from nowSec: the UTC date of 2023-11-14 22:13:20Z is the 14th, whose local
    // midnight is 2023-11-13T16:00:00Z.
    const int64_t nowSec = 1'700'000'000;
    const int64_t dayStart = 1'699'891'200;
    // Both ends of the day are open: local midnight itself does not count as today, one second
    // later does, and the next midnight is out again.
    EXPECT_FALSE(UtilsExtend::checkIsToday(dayStart, nowSec));
    EXPECT_TRUE(UtilsExtend::checkIsToday(dayStart + 1, nowSec));
    EXPECT_TRUE(UtilsExtend::checkIsToday(dayStart + 86'399, nowSec));
    EXPECT_FALSE(UtilsExtend::checkIsToday(dayStart + 86'400, nowSec));
    EXPECT_FALSE(UtilsExtend::checkIsToday(dayStart - 1, nowSec));
    // nowSec's own local date is already the 15th, but the reference stays the UTC date.
    EXPECT_FALSE(UtilsExtend::checkIsToday(nowSec, nowSec));

    // With nowSec 0 the reference is today's local date from the wall clock.
    SetWall(int64_t{1'700'000'000} * 1'000'000);  // 2023-11-15 06:13:20 local
    const int64_t localMidnight = 1'699'977'600;
    EXPECT_FALSE(UtilsExtend::checkIsToday(localMidnight, 0));
    EXPECT_TRUE(UtilsExtend::checkIsToday(localMidnight + 1, 0));
    // The same moment that was refused with nowSec as the reference is accepted here, because the
    // local date of the wall clock is the 15th.
    EXPECT_TRUE(UtilsExtend::checkIsToday(nowSec, 0));
    SetWall((localMidnight - 1) * 1'000'000);  // one second before midnight: the 14th
    EXPECT_FALSE(UtilsExtend::checkIsToday(localMidnight + 1, 0));
    EXPECT_TRUE(UtilsExtend::checkIsToday(localMidnight - 1, 0));

    // The gap is rounded up towards positive infinity: 1.01 days give 2, 0.2 gives 1, and -1.5
    // gives -1.
    const std::pair<double, int> gaps[] = {
        {-0.5, 0}, {0.2, 1}, {1.0, 1}, {1.01, 2}, {0.0, 0}, {-1.5, -1}, {30.0, 30},
    };
    for (auto [days, expected] : gaps) {
        // The product is rounded to whole seconds first, because a fraction such as 1.01 is
        // inexact in binary and a plain cast could lose a second.
        const auto sec = dayStart + static_cast<int64_t>(std::llround(days * 86'400));
        EXPECT_EQ(UtilsExtend::TimeGapDay(sec, nowSec), expected) << days;
    }
}

}  // namespace
}  // namespace keel
