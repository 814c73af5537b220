// Time operations of the utility class: the wall-clock time base (safe from any thread), the
// unit constants, date texts, duration texts and the "same day" checks.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace keel::extend {

struct Time {
    static constexpr int64_t OneMinSec = 60;
    static constexpr int64_t OneHourSec = OneMinSec * 60;
    static constexpr int64_t OneDaySec = OneHourSec * 24;
    static constexpr int64_t OneMinMills = OneMinSec * 1000;
    static constexpr int64_t OneHourMills = OneHourSec * 1000;
    static constexpr int64_t OneDayMills = OneDaySec * 1000;

    // The Unix epoch on the local wall clock, fixed with the time zone in force on first use.
    using LocalDateTime = std::chrono::local_time<std::chrono::microseconds>;
    static LocalDateTime dtStart();

    // From dtStart to the local wall clock now (engine::Time::WallNow), rounded half to even;
    // equal to Unix time wherever the zone's offset now is the one it had in 1970.
    static int64_t CurTimeOfSeconds();
    static int64_t CurTimeOfMills();

    // Unscaled real seconds since the application started.
    static float AppRunTimeSec();
    // The last three digits of the UTC Unix seconds followed by a random number below 9999.
    static int GetTimestamp();

    // The local date and time of a Unix time, with a date pattern ("yyyy-MM-dd HH:mm" and the
    // like); throws engine::FormatError for a bad pattern.
    static std::string ConvertStringToDateTime(int64_t timeStampSec, std::string_view formatString);
    // "yyyy-MM-dd hh:mm:ss": a 12-hour clock without AM/PM.
    static std::string TimeStampeToDateTimeString(int64_t timeStampSec);

    // The largest unit in `gap` seconds ("3天"); `gap` keeps the remainder.
    static std::string dayStr(int64_t& gap);
    // At most two units: 90 -> "1分钟30秒".
    static std::string GetDay(int64_t gap);
    static std::string GetDay(int gap) { return GetDay(int64_t{gap}); }

    // The reference day is the UTC date of `nowSec` (the local date of now when `nowSec` is 0),
    // starting at that date's local midnight.
    static bool checkIsToday(int64_t sec, int64_t nowSec);
    // Days from the reference day's start to `sec`, rounded up.
    static int TimeGapDay(int64_t sec, int64_t nowSec);
};

}  // namespace keel::extend
