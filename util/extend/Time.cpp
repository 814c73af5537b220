/*
 * Turns clock readings and Unix times into counts, date texts, duration texts and day comparisons.
 * The second and millisecond counts share one path: the wall clock is shifted by the zone offset
 * of the moment, dtStart is subtracted, and the microseconds are rounded half to even. The day
 * checks work differently, measuring a Unix time against a local midnight obtained through mktime.
 * The one value kept between calls is the start point, computed on first use.
 */
#include "util/extend/Time.h"

#include <cmath>
#include <ctime>

#include "engine/Time.h"
#include "util/DateTimeFormat.h"
#include "util/Format.h"
#include "util/extend/Random.h"

namespace keel::extend {
namespace {

using std::chrono::microseconds;

// C++ division truncates toward zero, so one is taken off when there is a remainder and the signs
// differ: -7 / 2 gives -3 and becomes -4. Moments before 1970 thus land in the second that
// contains them.
int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Rounds a / b (b > 0) to the nearest integer, ties to even.
int64_t RoundHalfEven(int64_t a, int64_t b) {
    const int64_t q = FloorDiv(a, b);
    const int64_t r = a - q * b;
    // FloorDiv leaves r between 0 and b - 1 for negative input too. With b = 1000, 2500 is a tie
    // on the even q = 2 and stays 2, while 3500 ties on 3 and becomes 4.
    if (2 * r > b || (2 * r == b && (q & 1) != 0)) return q + 1;
    return q;
}

// The local wall clock now, as microseconds on the local time line.
int64_t LocalNowMicros() {
    const auto now = std::chrono::time_point_cast<microseconds>(engine::Time::WallNow());
    const int64_t micros = now.time_since_epoch().count();
    return micros + int64_t{LocalOffsetSeconds(FloorDiv(micros, 1'000'000))} * 1'000'000;
}

// The interval from dtStart to the local wall clock now, in microseconds.
int64_t SinceStartMicros() {
    return LocalNowMicros() - Time::dtStart().time_since_epoch().count();
}

// Unix time of local midnight at the start of the given calendar date.
double LocalMidnight(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    // A negative flag makes mktime work out whether daylight saving applies on that date; a fixed
    // 0 or 1 could shift the midnight by an hour.
    tm.tm_isdst = -1;
    return static_cast<double>(std::mktime(&tm));
}

// Midnight that starts the reference day of checkIsToday and TimeGapDay.
double ReferenceDayStart(int64_t nowSec) {
    std::tm date{};
    std::time_t t;
    if (nowSec != 0) {
        t = static_cast<std::time_t>(nowSec);
        gmtime_r(&t, &date);
    } else {
        t = std::chrono::system_clock::to_time_t(engine::Time::WallNow());
        localtime_r(&t, &date);
    }
    return LocalMidnight(date.tm_year + 1900, date.tm_mon + 1, date.tm_mday);
}

}  // namespace

Time::LocalDateTime Time::dtStart() {
    static const LocalDateTime start{microseconds(int64_t{LocalOffsetSeconds(0)} * 1'000'000)};
    return start;
}

int64_t Time::CurTimeOfSeconds() {
    return RoundHalfEven(SinceStartMicros(), 1'000'000);
}

int64_t Time::CurTimeOfMills() {
    return RoundHalfEven(SinceStartMicros(), 1'000);
}

float Time::AppRunTimeSec() {
    return engine::Time::realtimeSinceStartup();
}

int Time::GetTimestamp() {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        engine::Time::WallNow().time_since_epoch());
    const std::string text = std::to_string(static_cast<int32_t>(seconds.count()));
    // Joined as text, not added: seconds ending in 123 and a draw of 45 give 12345. Leading zeros
    // vanish in stoi, so the length varies, and the largest result, 9999998, fits an int.
    const std::string joined = (text.size() > 3 ? text.substr(text.size() - 3) : text) +
                               std::to_string(Random::RandomRange(0, 9999));
    return std::stoi(joined);
}

std::string Time::ConvertStringToDateTime(int64_t timeStampSec, std::string_view formatString) {
    return FormatDateTime(DateTimeValue::Local(timeStampSec), formatString);
}

std::string Time::TimeStampeToDateTimeString(int64_t timeStampSec) {
    return ConvertStringToDateTime(timeStampSec, "yyyy-MM-dd hh:mm:ss");
}

std::string Time::dayStr(int64_t& gap) {
    // The unit choice works on the low 32 bits, as a 32-bit count of seconds.
    const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(gap)));
    struct Unit {
        int32_t seconds;
        int32_t below;  // the unit applies while |quotient| is below this
        const char* name;
    };
    static constexpr Unit kUnits[] = {
        {60, 60, "分钟"},
        {3600, 24, "小时"},
        {86400, 30, "天"},
        {2592000, 12, "个月"},
    };
    if (s >= -59 && s <= 59) {
        std::string out = Format("{0}秒", gap);
        gap = 0;
        return out;
    }
    // The first unit with a small enough quotient wins. 3700 seconds are 61 minutes, which is not
    // below 60, so hours apply: the text is "1小时" and gap keeps 100. Bounds on both sides let
    // negative durations pick the same units.
    for (const Unit& unit : kUnits) {
        const int32_t q = s / unit.seconds;
        if (q > -unit.below && q < unit.below) {
            gap -= int64_t{q} * unit.seconds;
            return std::to_string(q) + unit.name;
        }
    }
    // Reached from 12 months of 30 days upward, so a year here is 360 days.
    const int32_t years = s / 31104000;
    gap -= int64_t{years} * 31104000;
    return std::to_string(years) + "年";
}

std::string Time::GetDay(int64_t gap) {
    std::string out = dayStr(gap);
    // The second call continues on the remainder left by the first and its own remainder is
    // dropped: 3700 gives "1小时1分钟", losing 40 seconds.
    if (gap != 0) out += dayStr(gap);
    return out;
}

bool Time::checkIsToday(int64_t sec, int64_t nowSec) {
    const double gap = static_cast<double>(sec) - ReferenceDayStart(nowSec);
    return gap > 0 && gap < static_cast<double>(OneDaySec);
}

int Time::TimeGapDay(int64_t sec, int64_t nowSec) {
    const double days = (static_cast<double>(sec) - ReferenceDayStart(nowSec)) / OneDaySec;
    // One second after midnight already gives 1, midnight itself 0, and 86401 seconds 2. The
    // limits below are checked before the cast because converting an out-of-range double to int is
    // undefined.
    const double up = std::ceil(static_cast<double>(static_cast<float>(days)));
    if (up >= 2147483647.0) return 2147483647;
    if (up <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(up);
}

}  // namespace keel::extend
